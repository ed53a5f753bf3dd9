// sample-data [--count N] [--seed S] [-o FILE]: writes a product file of N
// products (default 40) in the shared column layout, to FILE or standard output.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/sample_data/product_file.h"

namespace {

constexpr char kUsage[] = "usage: sample-data [--count N] [--seed S] [-o FILE]\n";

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
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--count" && has_value && ParseNumber(argv[i + 1], 9000000, &count)) {
      ++i;
    } else if (arg == "--seed" && has_value && ParseNumber(argv[i + 1], 0xFFFFFFFFu, &seed)) {
      ++i;
    } else if (arg == "-o" && has_value) {
      output = argv[++i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  FILE* out = output ? std::fopen(output, "wb") : stdout;
  if (out == nullptr) {
    std::fprintf(stderr, "sample-data: cannot write %s\n", output);
    return 1;
  }
  bool ok = true;
  for (uint64_t i = 0; i < count && ok; ++i) {
    std::string line = sample_data::ProductLine(i, static_cast<uint32_t>(seed)) + "\r\n";
    ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
  }
  if (output && std::fclose(out) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "sample-data: write failed\n");
    return 1;
  }
  return 0;
}
