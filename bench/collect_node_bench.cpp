// One collect node run from the first key to the stored value: 13 keyed
// characters and ENTER, echoed into a fixed field, checked for length and
// against a picture of 13 digits, stored as the node's text value. Beside
// it, as its anchor, the same 14 keys through the input routine alone (no
// prompt, field, checks or value).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/entry/collect_node.h"
#include "engine/files/node_values.h"
#include "engine/input/key_input.h"
#include "fuzz/memory_terminal.h"
#include "tools/jobgen/job_builder.h"

namespace {

constexpr std::string_view kKeys = "5012345678900\r";

// A terminal that types the 13 digits and ENTER over and over.
class TypingTerminal : public fuzzing::QuietTerminal {
 public:
  uint8_t ReadKey(bool) override {
    uint8_t key = static_cast<uint8_t>(kKeys[next_]);
    next_ = (next_ + 1) % kKeys.size();
    return key;
  }
  bool KeyReady() override { return true; }

 private:
  size_t next_ = 0;
};

constexpr const char* kJob = R"(
job BENCH { file "BENCH.EXE" }
node 1 Barcode collect {
  prompt "Code:"
  settings {
    data_type text capacity 16 input keypad verify length, picture display fixed_field field_position 1, 0
    fill '_' key_options enter_required length 13, 13
  }
  picture "ppppppppppppp"
}
)";

struct LoadedEngine {
  TypingTerminal terminal;
  terminal::Firmware firmware = terminal.firmware();
  engine::Engine engine{firmware};

  LoadedEngine() {
    std::string error;
    auto job = jobgen::BuildJobFromSource("bench.job", kJob, &error);
    if (!job) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    terminal.files.Put("BENCH.EXE", job->bytes);
    if (!engine.LoadJob("BENCH.EXE")) std::abort();
    engine.node_state().current_node = 1;
  }
};

void BM_CollectNodeRun(benchmark::State& state) {
  LoadedEngine loaded;
  for (auto _ : state) engine::RunCollectNode(loaded.engine, 1);
  if (engine::GetNodeValueText(loaded.engine, 1) != "5012345678900" || loaded.engine.node_state().result_code != 0) {
    state.SkipWithError("the node did not store the keyed code");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetLabel("node runs");
}
BENCHMARK(BM_CollectNodeRun);

void BM_ReadInputAlone(benchmark::State& state) {
  LoadedEngine loaded;
  const engine::InputRequest request{.input_mode = engine::collect_settings::kInputKeypad,
                                     .key_options = engine::collect_settings::kKeyEnterRequired,
                                     .max_length = 13};
  for (auto _ : state) benchmark::DoNotOptimize(engine::ReadInput(loaded.engine, request));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetLabel("inputs");
}
BENCHMARK(BM_ReadInputAlone);

}  // namespace
