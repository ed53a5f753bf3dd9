/*
 * Checks typed bindings from end to end: echo handlers are bound to catalogued names, called with
 * a frame of raw words, and the tests look at what arrived and what came back. The handlers leave
 * their arguments in the data segment from kSeen on, which every call overwrites. The death tests
 * bind handlers that do not fit and compare the message printed before the abort.
 */
#include "engine/core/lib_bindings.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "testing/lib_test_support.h"
#include "testing/test_terminal.h"

namespace engine::testing {
namespace {

constexpr uint16_t kSeen = kMoreEngineData;

// Typed handlers that leave what they were given at kSeen.
int16_t SeekEcho(Engine& engine, uint16_t stream, int32_t offset, int16_t origin) {
  // The echo repeats the frame's own layout: the stream at 0, the offset at 2 and the origin at 6,
  // eight bytes in all.
  engine.ds().SetWord(kSeen, stream);
  engine.ds().SetDword(kSeen + 2, static_cast<uint32_t>(offset));
  engine.ds().SetWord(kSeen + 6, static_cast<uint16_t>(origin));
  return -2;
}
int32_t LongSeekEcho(Engine& engine, uint16_t stream, int32_t offset, int16_t origin) {
  SeekEcho(engine, stream, offset, origin);
  // -70000 does not fit in 16 bits (it is 0xFFFEEE90), so a result cut to AX would show in the
  // test.
  return -70000;
}
float FloatSum(float a, float b) { return a + b; }
uint16_t UltoaEcho(Engine& engine, uint32_t value, uint16_t buffer, int16_t radix) {
  engine.ds().SetDword(kSeen, value);
  engine.ds().SetWord(kSeen + 4, static_cast<uint16_t>(radix));
  return buffer;
}
void Nothing() {}

class TypedBinding : public ::testing::Test {
 protected:
  TypedBinding() {
    bindings_.Bind<SeekEcho>("fseek");
    bindings_.Bind<LongSeekEcho>("SeekFile");
    bindings_.Bind<FloatSum>("FloatAdd");
    bindings_.Bind<UltoaEcho>("ultoa");
    bindings_.Bind<Nothing>("KeyboardReserved");
    EngineConfig config;
    // The engine is given a pointer, not a copy. bindings_ is declared before engine_ and so is
    // destroyed after it.
    config.bindings = &bindings_;
    engine_ = std::make_unique<Engine>(firmware_, std::move(config));
  }

  LibBindings bindings_;
  TestTerminal terminal_;
  terminal::Firmware firmware_ = terminal_.firmware();
  std::unique_ptr<Engine> engine_;
};

// The offsets of the arguments follow from the handler's signature: a long
// after a word, a word after a long.
TEST_F(TypedBinding, ArgumentsAreReadWhereTheirFormsPutThem) {
  // A long goes in as its low word, then its high word. The words lie at bytes 0, 2, 4 and 6, so
  // the origin is read at 2 + 4 = 6.
  uint32_t dx_ax = CallLib(*engine_, "fseek", {0x1008, Low(0x12345678), High(0x12345678), 0xFFFF});
  EXPECT_EQ(engine_->ds().Word(kSeen), 0x1008);
  EXPECT_EQ(engine_->ds().Dword(kSeen + 2), 0x12345678u);
  EXPECT_EQ(engine_->ds().Word(kSeen + 6), 0xFFFF);
  EXPECT_EQ(dx_ax & 0xFFFF, 0xFFFEu);  // an int result is AX alone

  // Here the long comes first, which puts the buffer at 4 and the radix at 6.
  CallLib(*engine_, "ultoa", {Low(0xCAFEF00D), High(0xCAFEF00D), 0x2100, 16});
  EXPECT_EQ(engine_->ds().Dword(kSeen), 0xCAFEF00Du);
  EXPECT_EQ(engine_->ds().Word(kSeen + 4), 16);
}

TEST_F(TypedBinding, ResultsOfEveryWidth) {
  EXPECT_EQ(CallLib(*engine_, "SeekFile", {1, 0, 0, 0}), static_cast<uint32_t>(-70000));
  uint32_t three = std::bit_cast<uint32_t>(3.0f);
  uint32_t sum = CallLib(*engine_, "FloatAdd", {Low(std::bit_cast<uint32_t>(1.0f)), High(std::bit_cast<uint32_t>(1.0f)),
                                               Low(std::bit_cast<uint32_t>(2.0f)), High(std::bit_cast<uint32_t>(2.0f))});
  EXPECT_EQ(sum, three);  // a float result is its bits in DX:AX
  EXPECT_EQ(CallLib(*engine_, "KeyboardReserved", {}) & 0xFFFF, 0u);  // no result: AX 0
}

// A handler whose signature does not match its catalogue row stops the
// table's build, naming the function and the argument.
TEST(TypedBindingDeathTest, SignatureAgainstTheRowStopsTheBuild) {
  // Check looks at the argument count, then the arguments, then the result, and stops at the first
  // mismatch. LongSeekEcho therefore reaches the result check of fseek only because its arguments
  // fit.
  struct Case {
    std::function<void(LibBindings&)> bind;
    const char* message;
  } cases[] = {
      {[](LibBindings& b) { b.Bind<FloatSum>("fseek"); }, "fseek: handler takes 2 arguments, the catalogue gives \"Fli\""},
      {[](LibBindings& b) { b.Bind<LongSeekEcho>("fseek"); }, "fseek: result serves \"l\", the catalogue gives 'i'"},
      {[](LibBindings& b) { b.Bind<SeekEcho>("SeekRecord"); }, "SeekRecord: handler takes 3 arguments"},
      {[](LibBindings& b) { b.Bind<UltoaEcho>("ltoa"); }, "ltoa: argument 1 serves \"L\", the catalogue gives 'l'"},
      {[](LibBindings& b) { b.Bind<Nothing>("printf"); }, "printf: variadic, needs a raw handler"},
      {[](LibBindings& b) { b.Bind<Nothing>("NoSuchFunction"); }, "NoSuchFunction: not catalogued"},
      {[](LibBindings& b) {
         // The first binding succeeds; only the second finds the position taken.
         b.Bind<Nothing>("KeyboardReserved");
         b.Bind<Nothing>("KeyboardReserved");
       },
       "KeyboardReserved: bound twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The statement runs in a child process, so the abort does not end the test run. The message
    // is a pattern that needs to match only part of the child's error output.
    EXPECT_DEATH(
        {
          LibBindings bindings;
          c.bind(bindings);
        },
        c.message);
  }
}

}  // namespace
}  // namespace engine::testing
