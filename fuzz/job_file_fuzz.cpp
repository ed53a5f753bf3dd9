// Any bytes as a job file: load it, call its entry stub, and when the struct
// is accepted look up nodes and properties and ask its event procedure.
#include <cstddef>
#include <cstdint>

#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "fuzz/memory_terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::QuietTerminal terminal;
  terminal.files.Put("FUZZ.EXE", std::vector<uint8_t>(data, data + size));
  terminal::Firmware firmware = terminal.firmware();
  engine::EngineConfig config;
  config.step_limit = 20000;  // fuzzed code may loop
  engine::Engine engine(firmware, config);
  try {
    if (!engine.LoadJob("FUZZ.EXE")) return 0;
    for (int id = 0; id <= 256; id += 15) {
      engine::GetNodeTypeByID(engine, id);
      engine::GetNodeNameByID(engine, id);
    }
    engine::GetNodeIDByName(engine, "Collect");
    engine::GetProperty(engine, engine::MakePropertyKey(9, 9, 3));
    engine::CallJobEvent(engine, 1);
  } catch (const engine::ProgramEnd&) {
  }
  return 0;
}
