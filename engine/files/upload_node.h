// The upload node: sends every record of a data file, or the current record
// built from the collect nodes' values, over the serial port, shows the
// progress and the outcome, and leaves the upload failure flag for the
// node's links.
#pragma once

namespace engine {

class Engine;

// Runs upload node `id` with its five setting bytes (item 1): +0 what to
// send (bit 0 a data file, bit 1 the current record), +1 the record
// definition, +2 the end character (0 none), +3 the speed code (0xFF leaves
// the port as it is), +4 the communication mode (2 packets, else plain).
// Every outcome but "nothing to send" ends with mode 2 and a key wait.
void RunUploadNode(Engine& engine, int id);

}  // namespace engine
