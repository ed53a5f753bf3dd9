// Any bytes as pdt's command line and script: the first line gives the
// command line's words (split at blanks), the rest is the script. Both are
// parsed as pdt parses them; errors are messages, never crashes, and what
// they show has its control bytes escaped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/device/pdt_command_line.h"
#include "terminal/device/program_runner.h"
#include "terminal/device/script.h"

namespace {

bool HasControlBytes(std::string_view text) {
  for (char ch : text) {
    auto byte = static_cast<unsigned char>(ch);
    if ((byte < 0x20 && byte != '\n') || byte >= 0x7F) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t line_end = input.find('\n');
  std::string_view line = input.substr(0, line_end);
  std::string_view script = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

  std::vector<std::string> words = {"pdt"};
  for (const std::string& word : terminal::SplitCommandLine(line)) {
    // The disk must stay where the fuzzer runs.
    if (word.rfind("--disk", 0) == 0) continue;
    words.push_back(word);
  }
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  terminal::PdtCommandLine command = terminal::ParsePdtCommandLine(static_cast<int>(argv.size()), argv.data());
  if (!command.run && command.status == 0 && command.out.empty()) std::abort();

  std::string error;
  auto events = terminal::ParseScript(script, &error);
  if (!events && (error.empty() || HasControlBytes(error))) std::abort();
  return 0;
}
