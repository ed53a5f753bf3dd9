// sample-data [--count N] [--seed S] [-o FILE]: writes a product file of N
// products (default 40) in the shared column layout, to FILE or standard
// output.
// sample-data --master [--count N] [--seed S] -o FILE [--index INDEX]:
// writes the aisle run's three-column master file ("Master.csv") instead,
// and with --index its index file ("Master.BLT", key column 1).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/lookup_index/lookup_index.h"
#include "tools/lookup_index/whole_file.h"
#include "tools/sample_data/product_file.h"

namespace {

constexpr char kUsage[] =
    "usage: sample-data [--count N] [--seed S] [-o FILE]\n"
    "       sample-data --master [--count N] [--seed S] -o FILE [--index INDEX]\n";

bool ParseNumber(const char* text, uint64_t limit, uint64_t* value) {
  char* end = nullptr;
  unsigned long long number = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || number > limit) return false;
  *value = number;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t count = 40, seed = 1;
  const char* output = nullptr;
  const char* index_output = nullptr;
  bool master = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--count" && has_value && ParseNumber(argv[i + 1], 9000000, &count)) {
      ++i;
    } else if (arg == "--seed" && has_value && ParseNumber(argv[i + 1], 0xFFFFFFFFu, &seed)) {
      ++i;
    } else if (arg == "-o" && has_value) {
      output = argv[++i];
    } else if (arg == "--master") {
      master = true;
    } else if (arg == "--index" && has_value) {
      index_output = argv[++i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (index_output && (!master || !output)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string file;
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t s = static_cast<uint32_t>(seed);
    file += master ? sample_data::MasterLine(i, s) : sample_data::ProductLine(i, s);
    file += "\r\n";
  }
  if (output == nullptr) {
    bool ok = std::fwrite(file.data(), 1, file.size(), stdout) == file.size() && std::fflush(stdout) == 0;
    if (!ok) std::fprintf(stderr, "sample-data: write failed\n");
    return ok ? 0 : 1;
  }
  if (!lookup_index::WriteWholeFile(output, file)) {
    std::fprintf(stderr, "sample-data: cannot write %s\n", output);
    return 1;
  }
  if (index_output) {
    std::string error;
    std::optional<std::string> index = lookup_index::BuildIndex(file, {}, &error);
    if (!index || !lookup_index::WriteWholeFile(index_output, *index)) {
      std::fprintf(stderr, "sample-data: cannot write %s%s%s\n", index_output, index ? "" : ": ", error.c_str());
      return 1;
    }
  }
  return 0;
}
