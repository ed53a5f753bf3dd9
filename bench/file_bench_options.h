// The data file that a file benchmark runs on, from its command line:
//   --file=PATH --key=KEY [benchmark flags]
// The file's directory serves as the terminal's disk.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct FileBenchOptions {
  std::filesystem::path file;
  std::string key;
};

// Set once by ParseFileBenchOptions before the benchmarks run.
inline FileBenchOptions& BenchFile() {
  static FileBenchOptions options;
  return options;
}

// Takes --file= and --key= out of argv, leaving the rest (the program name
// first) in `rest` for Google Benchmark. False, with a usage line, when
// the file is missing, or the key when `need_key`.
inline bool ParseFileBenchOptions(int argc, char** argv, std::vector<char*>& rest, bool need_key = true) {
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--file=", 7) == 0) {
      BenchFile().file = std::filesystem::absolute(argv[i] + 7);
    } else if (std::strncmp(argv[i], "--key=", 6) == 0) {
      BenchFile().key = argv[i] + 6;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (BenchFile().file.empty() || (need_key && BenchFile().key.empty())) {
    std::fprintf(stderr, "usage: %s --file=PATH%s [benchmark flags]\n", argv[0], need_key ? " --key=KEY" : "");
    return false;
  }
  return true;
}

}  // namespace bench
