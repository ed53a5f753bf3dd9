// The arguments of a printf-style lib function as the formatter reads them:
// words from the job's stack after the fixed arguments, texts from the
// data segment.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/text_format.h"

namespace engine {

class JobFormatArgs : public FormatArgs {
 public:
  // `stack_offset`: the first variadic word on the job's stack (SS).
  JobFormatArgs(Engine& engine, uint16_t stack_offset) : engine_(engine), next_(stack_offset) {}

  uint16_t NextWord() override {
    uint16_t word = engine_.memory().Word(engine_.cpu().regs().ss, next_);
    next_ = static_cast<uint16_t>(next_ + 2);
    return word;
  }
  std::string Text(uint16_t word) override { return engine_.ds().ReadText(word, kTextLimit); }

 private:
  static constexpr size_t kTextLimit = 1040;
  Engine& engine_;
  uint16_t next_;
};

}  // namespace engine
