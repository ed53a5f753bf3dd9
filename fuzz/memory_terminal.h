// A terminal without a host: the in-memory disk, a console that swallows
// output and answers every key wait with ENTER (the null terminal). For
// fuzzing and benchmarks, where nothing may touch the host's files.
#pragma once

#include "terminal/firmware/memory_disk.h"
#include "terminal/firmware/null_terminal.h"

namespace fuzzing {

using MemoryFiles = terminal::MemoryDisk;

class QuietTerminal : public terminal::NullTerminal {
 public:
  terminal::Firmware firmware() { return NullTerminal::firmware(files); }
  // The same with another disk.
  using NullTerminal::firmware;

  terminal::MemoryDisk files;
};

}  // namespace fuzzing
