// The node state: the items that the node runner, the input routine and the
// nodes share while a job runs. One per program run, owned by the engine;
// a fresh run starts with every item at 0.
//
// The input buffer belongs to this state as well but lives in the data
// segment (kInputBuffer), where job code reaches it.
#pragma once

#include <cstdint>

namespace engine {

struct NodeState {
  // The node that runs now and the one that ran before it (the runner).
  uint16_t current_node = 0;
  uint16_t previous_node = 0;
  // Number of the link that the last link choice took, 0 for none.
  uint16_t last_link_number = 0;
  // Numbers the "run node" and "select link" log lines; 1 at job start.
  uint16_t step_counter = 0;
  // The special key that ended an input or that a link choice took up,
  // 0 for none; cleared at every node start.
  uint16_t pending_key = 0;
  // 0 when the last collect or math node passed, else its reason.
  int16_t result_code = 0;
  // Set by an upload node that failed.
  uint16_t upload_failed = 0;
  // Set by a link with the repeat-reset flag, cleared after an end of record.
  bool repeat_reset = false;
  // Set by a link with the preset flag; the next preset input clears it.
  bool preset = false;

  // The step number for the next log line.
  uint16_t NextStep() { return step_counter++; }
};

}  // namespace engine
