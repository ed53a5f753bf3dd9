// lookup-index build DATA [--key-column N] [--separator C] -o INDEX
//   writes the index file of a sorted lookup for the product file DATA.
// lookup-index check DATA INDEX [--key-column N] [--separator C] [--columns N]
//   reports what is wrong with INDEX as the index of DATA, one line each;
//   the key column and separator default to those the index was built with.
// Exit status: 0 done and clean, 1 findings or a failure, 2 a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/lookup_index/lookup_index.h"
#include "tools/lookup_index/whole_file.h"

namespace {

constexpr char kUsage[] =
    "usage: lookup-index build DATA [--key-column N] [--separator C] -o INDEX\n"
    "       lookup-index check DATA INDEX [--key-column N] [--separator C] [--columns N]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool ParseNumber(const char* text, int low, int high, int* value) {
  char* end = nullptr;
  long number = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || number < low || number > high) return false;
  *value = static_cast<int>(number);
  return true;
}

struct Arguments {
  std::vector<std::string> files;
  std::string output;
  lookup_index::Options options;
  bool key_column_given = false;
  bool separator_given = false;
};

bool Parse(int argc, char** argv, Arguments* args) {
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--key-column" && has_value && ParseNumber(argv[i + 1], 1, 255, &args->options.key_column)) {
      args->key_column_given = true;
      ++i;
    } else if (arg == "--separator" && has_value && std::string(argv[i + 1]).size() == 1) {
      args->options.separator = argv[++i][0];
      args->separator_given = true;
    } else if (arg == "--columns" && has_value && ParseNumber(argv[i + 1], 1, 65535, &args->options.columns)) {
      ++i;
    } else if (arg == "-o" && has_value) {
      args->output = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else {
      args->files.push_back(arg);
    }
  }
  return true;
}

int Build(const Arguments& args) {
  if (args.files.size() != 1 || args.output.empty() || args.options.columns != 0) return Usage();
  std::string data;
  if (!lookup_index::ReadWholeFile(args.files[0], &data)) {
    std::fprintf(stderr, "lookup-index: cannot read %s\n", args.files[0].c_str());
    return 1;
  }
  std::string error;
  std::optional<std::string> index = lookup_index::BuildIndex(data, args.options, &error);
  if (!index) {
    std::fprintf(stderr, "lookup-index: %s: %s\n", args.files[0].c_str(), error.c_str());
    return 1;
  }
  if (!lookup_index::WriteWholeFile(args.output, *index)) {
    std::fprintf(stderr, "lookup-index: cannot write %s\n", args.output.c_str());
    return 1;
  }
  return 0;
}

int Check(Arguments args) {
  if (args.files.size() != 2 || !args.output.empty()) return Usage();
  std::string data, index;
  for (const auto& [path, bytes] : {std::pair{args.files[0], &data}, std::pair{args.files[1], &index}}) {
    if (!lookup_index::ReadWholeFile(path, bytes)) {
      std::fprintf(stderr, "lookup-index: cannot read %s\n", path.c_str());
      return 1;
    }
  }
  // What the index says it was built with, unless told otherwise.
  if (index.size() >= lookup_index::kHeaderSize) {
    uint8_t column = static_cast<uint8_t>(index[12]);
    char separator = index[13];
    if (!args.key_column_given && column != 0) args.options.key_column = column;
    if (!args.separator_given && separator != '\0' && separator != '\r' && separator != '\n') {
      args.options.separator = separator;
    }
  }
  std::vector<std::string> findings =
      lookup_index::CheckIndex(data, index, args.options, args.files[0], args.files[1]);
  for (const std::string& finding : findings) std::printf("%s\n", finding.c_str());
  return findings.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  Arguments args;
  if (!Parse(argc, argv, &args)) return Usage();
  std::string command = argv[1];
  if (command == "build") return Build(args);
  if (command == "check") return Check(std::move(args));
  return Usage();
}
