// Any settings record and any keys and scans for a collect or math node:
// the node runs until its input is used up, never past its memory. The
// first 41 bytes are the settings; the next byte chooses the node (bit 0
// math, bit 1 without its optional items); the rest are keys, where 0xFE
// and a length start a scan of that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "engine/core/collect_settings.h"
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/entry/collect_node.h"
#include "engine/entry/math_node.h"
#include "fuzz/memory_terminal.h"
#include "testing/fixture_job_file.h"
#include "tools/jobgen/job_file.h"

namespace {

struct OutOfInput {};

class InputTerminal : public fuzzing::QuietTerminal {
 public:
  std::deque<uint8_t> keys;
  std::deque<std::string> scans;

  uint8_t ReadKey(bool) override {
    if (keys.empty()) throw OutOfInput{};
    uint8_t key = keys.front();
    keys.pop_front();
    idle_ = 0;
    return key;
  }
  bool KeyReady() override { return !keys.empty(); }
  void SetScanner(uint8_t mode) override { scanner_on_ = mode != 0; }
  std::optional<terminal::Scan> ReadScan() override {
    if (!scanner_on_ || scans.empty()) return std::nullopt;
    terminal::Scan scan{scans.front(), 1, 0};
    scans.pop_front();
    idle_ = 0;
    return scan;
  }
  // A wait in which nothing can arrive any more (a scan while the scanner
  // stays off, a key that the input drops) ends the run as well.
  void IdleCall() override {
    if ((keys.empty() && scans.empty()) || ++idle_ > kIdleLimit) throw OutOfInput{};
  }

 private:
  static constexpr int kIdleLimit = 100;
  bool scanner_on_ = false;
  int idle_ = 0;
};

// Collect and math nodes with every item (1, 2) and with items 2 and 3
// only (3, 4); node 5 has a lookup file for the lookup line to take from.
std::vector<uint8_t> FixtureJob() {
  jobgen::JobDataBuilder data;
  jobgen::Assembler code(jobgen::kProcedures);
  const std::vector<uint8_t> settings(engine::collect_settings::kSize, 0);
  const uint8_t symbologies[] = {3, 9, 4, 0x81, 8, 13, 0};
  const uint8_t source_node[] = {5, 0};
  const struct {
    uint8_t id;
    jobgen::NodeType type;
    const char* name;
    bool items;
  } nodes[] = {{1, jobgen::NodeType::kCollect, "Full", true},
               {2, jobgen::NodeType::kMath, "FullMath", true},
               {3, jobgen::NodeType::kCollect, "Bare", false},
               {4, jobgen::NodeType::kMath, "BareMath", false},
               {5, jobgen::NodeType::kCollect, "Source", true}};
  for (const auto& node : nodes) {
    int type = static_cast<int>(node.type);
    data.AddNode(node.id, node.type, node.name);
    data.AddProperty(type, node.id, 2, data.AddBytes(settings));
    data.AddProperty(type, node.id, 3, data.AddZeros(254));
    if (!node.items) continue;
    data.AddProperty(type, node.id, 1, data.AddText("Prompt"));
    if (node.type == jobgen::NodeType::kMath) {
      data.AddProperty(type, node.id, 4, data.AddText("12.5"));
      data.AddProperty(type, node.id, 5, data.AddBytes(source_node));
      data.AddProperty(type, node.id, 6, data.AddText("7"));
      continue;
    }
    data.AddProperty(type, node.id, 4, data.AddText("12"));
    data.AddProperty(type, node.id, 5, data.AddText("?%pp-p@x@"));
    data.AddProperty(type, node.id, 6, data.AddText("L.csv"));
    data.AddProperty(type, node.id, 7, data.AddText("L.idx"));
    data.AddProperty(type, node.id, 8, data.AddText("1               \t9               "));
    data.AddProperty(type, node.id, 9, data.AddBytes(symbologies));
    data.AddProperty(type, node.id, 10, data.AddText("none"));
  }
  return engine::testing::BuildFixtureJobFile("FUZZ.EXE", data, code);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> job = FixtureJob();
  if (size < engine::collect_settings::kSize + 1) return 0;
  InputTerminal terminal;
  terminal.files.Put("FUZZ.EXE", job);
  terminal.files.Put("L.csv", {'1', '2', ',', 'a', 'b', '\r', '\n', '3', ',', 'c', '\r', '\n'});
  for (size_t i = engine::collect_settings::kSize + 1; i < size; ++i) {
    if (data[i] == 0xFE && i + 1 < size) {
      size_t length = std::min<size_t>(data[i + 1], size - i - 2);
      terminal.scans.emplace_back(reinterpret_cast<const char*>(data + i + 2), length);
      i += 1 + length;
    } else {
      terminal.keys.push_back(data[i]);
    }
  }
  terminal::Firmware firmware = terminal.firmware();
  engine::EngineConfig config;
  config.step_limit = 20000;
  engine::Engine engine(firmware, config);
  if (!engine.LoadJob("FUZZ.EXE")) std::abort();
  uint8_t choice = data[engine::collect_settings::kSize];
  bool math = (choice & 1) != 0;
  int node = (choice & 2) ? (math ? 4 : 3) : (math ? 2 : 1);
  int type = math ? 3 : 2;
  uint16_t settings = engine::GetProperty(engine, engine::MakePropertyKey(type, node, 2));
  engine.ds().Write(settings, std::span<const uint8_t>(data, engine::collect_settings::kSize));
  engine.node_state().current_node = static_cast<uint16_t>(node);
  try {
    if (math) {
      engine::RunMathNode(engine, node);
    } else {
      engine::RunCollectNode(engine, node);
    }
  } catch (const engine::ProgramEnd&) {
  } catch (const OutOfInput&) {
  }
  return 0;
}
