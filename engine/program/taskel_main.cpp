// taskel on a plain terminal: runs one job in the current directory, keys
// from standard input. The simulator pdt gives the full terminal.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "terminal/firmware/stdio_terminal.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  terminal::StdioTerminal terminal(std::filesystem::current_path());
  terminal::Firmware firmware = terminal.firmware();
  engine::Engine engine(firmware);
  try {
    return engine.Run(args);
  } catch (const terminal::InputExhausted&) {
    return 124;
  }
}
