// For tests: GNU objdump as an independent decoder of 16-bit code.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace jobgen {

struct DecodedLine {
  uint32_t address = 0;
  std::string text;  // Intel syntax, blanks squeezed: "mov ax,ds:0x2af0"
  int length = 0;    // bytes of the instruction
};

inline bool HaveObjdump() { return std::system("objdump --version >/dev/null 2>&1") == 0; }

// Decodes `bytes`, placed at address `vma`, from `start` up to `stop`.
inline std::vector<DecodedLine> Objdump(const std::vector<uint8_t>& bytes, uint32_t vma, uint32_t start,
                                        uint32_t stop) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process id keeps apart the same test run by several builds at once.
  std::string path = ::testing::TempDir() + "objdump_" + std::to_string(::getpid()) + "_" +
                     test->test_suite_name() + "_" + test->name() + ".bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  char range[96];
  std::snprintf(range, sizeof range, " --adjust-vma=0x%x --start-address=0x%x --stop-address=0x%x ", vma, start, stop);
  std::string command = "objdump -D -b binary -m i8086 -M intel" + std::string(range) + path + " 2>&1";
  std::vector<DecodedLine> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string output;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  pclose(pipe);
  std::remove(path.c_str());

  // "  100:\ta1 f0 2a             \tmov    ax,ds:0x2af0"
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    size_t tab1 = line.find('\t');
    size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos || line.find(':') > tab1) continue;
    DecodedLine decoded;
    decoded.address = static_cast<uint32_t>(std::stoul(line.substr(0, tab1 - 1), nullptr, 16));
    std::istringstream hex(line.substr(tab1 + 1, tab2 - tab1 - 1));
    for (std::string byte; hex >> byte;) ++decoded.length;
    std::istringstream words(line.substr(tab2 + 1));
    for (std::string word; words >> word;) decoded.text += (decoded.text.empty() ? "" : " ") + word;
    lines.push_back(decoded);
  }
  return lines;
}

}  // namespace jobgen
