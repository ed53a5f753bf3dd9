// The erase node: the operator throws away a data file or its last record.
#pragma once

#include <cstdint>

namespace engine {

class Engine;

// Runs erase node `id`: logs the run, then, for a file that exists, asks
// "Erase all?" or "Erase last?" on the line below the screen's text and
// deletes the file or cuts its last record on a yes, saying "Done" when it
// did. A missing file is reported by name and nothing is asked. The node
// waits for no key after its last message.
void RunEraseNode(Engine& engine, int id);

}  // namespace engine
