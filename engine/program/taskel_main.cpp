// taskel on a plain terminal: runs one job in the current directory, keys
// from standard input. The simulator pdt gives the full terminal.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "terminal/firmware/stdio_terminal.h"

namespace {

constexpr const char* kUsage = R"(Usage: taskel [JOB[.EXE]] [/sn:NODE] [/v] [/ff]

Runs one job file of the current directory on this terminal: keys come from
standard input, the screen's text goes to standard output. Without a job
name taskel reads "jobname.txt" or asks "job:". /sn:NODE starts the job at
that node, /v shows the banner. pdt gives the whole simulated terminal
(pdt --help).

Exit status: 0 when the job ended, 1 when it could not start, 255 for an
error end, 124 when standard input ended while the job waited for a key.
)";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // DOS words never start with "--": these are the host's own questions.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!args.empty() && args[0].rfind("--", 0) == 0) {
    std::fprintf(stderr, "taskel: unknown option %s (see taskel --help)\n", args[0].c_str());
    return 2;
  }
  terminal::StdioTerminal terminal(std::filesystem::current_path());
  terminal::Firmware firmware = terminal.firmware();
  engine::Engine engine(firmware);
  try {
    return engine.Run(args);
  } catch (const terminal::InputExhausted&) {
    return 124;
  }
}
