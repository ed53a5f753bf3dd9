/*
 * Tests the input checks one at a time and then as the ordered sequence that VerifyData runs. The
 * fixture loads a job with three collect nodes that differ in their bounds record and in the
 * answer of the event procedure. Since the job stays loaded, each test changes settings, bounds
 * and mask directly in the data segment, puts a text in the input buffer and runs a check. Results
 * are read from the return value, the result code, the trace and the input buffer.
 */
#include "engine/entry/verify.h"

#include <gtest/gtest.h>

#include "testing/fixture_code.h"
#include "testing/lib_test_support.h"
#include "testing/lookup_test_support.h"

namespace engine::testing {
namespace {

using collect_settings::DataType;

constexpr uint8_t kChecked = 40;    // every item; the event procedure passes its qualifier
constexpr uint8_t kRefused = 41;    // the event procedure fails its qualifier
constexpr uint8_t kNoBounds = 42;   // no item 8

// The range bounds record: each bound padded to 16 characters, a TAB
// between them, a NUL after them.
std::string Bounds(std::string_view lower, std::string_view upper) {
  // For "10" and "20" this gives 10 and 14 blanks in bytes 0 to 15, the TAB at 16, and 20 and 14
  // blanks in 17 to 32. A bound longer than 16 characters is cut by the resize.
  std::string bytes(lower);
  bytes.resize(16, ' ');
  bytes += '\t';
  bytes += upper;
  bytes.resize(33, ' ');
  return bytes;  // AddText adds the NUL
}

class VerifyTest : public LookupJobTest {
 protected:
  void SetUp() override {
    FixtureJob job;
    // Must equal the key that CheckQualifier builds for this node. The event procedure is given an
    // answer of 1 for this key alone, and the node kRefused relies on its own key not being
    // listed.
    uint16_t qualifier_key = MakePropertyKey(2, kChecked, 3);
    job.data.Struct().event_procedure = EmitEventProcedure(job.code, {qualifier_key}, {1});
    AddLookupNode(job, {.id = kChecked, .name = "Checked"});
    AddLookupNode(job, {.id = kRefused, .name = "Refused"});
    AddLookupNode(job, {.id = kNoBounds, .name = "NoBounds"});
    // The address is kept so that SetBounds can later overwrite this record in place.
    bounds_ = job.data.AddText(Bounds("10", "20"));
    job.data.AddProperty(2, kChecked, 8, bounds_);
    job.data.AddProperty(2, kRefused, 8, job.data.AddText(Bounds("10", "20")));
    // Forty blanks reserve the room for the masks that SetMask writes over them; a longer mask
    // would run into whatever follows in the data segment.
    mask_ = job.data.AddText(std::string(40, ' '));
    job.data.AddProperty(2, kChecked, 5, mask_);
    Load(job);
    // Keys for the lookup check: 15 lies within the bounds of 10 to 20 and passes, while 1234567
    // serves the case in which the picture changes the input.
    WriteFile("Prod.csv", Lines({"1234567,Tea", "15,Jam"}));
  }

  // The defaults of 1 to 20 characters keep the length check out of the way of tests that are
  // about another check.
  void Configure(uint8_t id, DataType type, uint8_t verify_flags, uint8_t min_length = 1, uint8_t max_length = 20) {
    Settings(id).SetByte(collect_settings::kDataType, static_cast<uint8_t>(type));
    Settings(id).SetByte(collect_settings::kVerifyFlags, verify_flags);
    Settings(id).SetByte(collect_settings::kMinLength, min_length);
    Settings(id).SetByte(collect_settings::kMaxLength, max_length);
  }
  // Writes the whole record again, which also restores the TAB that the previous range check
  // replaced with NUL.
  void SetBounds(std::string_view lower, std::string_view upper) { engine_.ds().WriteText(bounds_, Bounds(lower, upper)); }
  void SetMask(std::string_view mask) { engine_.ds().WriteText(mask_, mask); }
  // Calls the range check directly, so the verification flags play no part in its answer.
  int Range(uint8_t id, std::string_view data) {
    SetInput(data);
    return CheckRange(engine_, id, settings_.at(id));
  }
  // Clears the traces first, so that they hold only what this run reported.
  int16_t Verify(uint8_t id, std::string_view data) {
    SetInput(data);
    traces_.clear();
    return VerifyData(engine_, id, settings_.at(id));
  }

  uint16_t bounds_ = 0;
  uint16_t mask_ = 0;
};

// Both limits are inclusive: 1 to 3 accepts one and three characters and refuses none and four.
// Limits of 0 and 0 accept just the empty input.
TEST_F(VerifyTest, LengthCheck) {
  struct Case {
    uint8_t min, max;
    const char* data;
    int pass;
  } cases[] = {
      {1, 3, "", 0}, {1, 3, "1", 1}, {1, 3, "123", 1}, {1, 3, "1234", 0}, {0, 0, "", 1}, {8, 14, "1234567", 0},
  };
  for (const Case& c : cases) {
    Configure(kChecked, DataType::kText, collect_settings::kVerifyLength, c.min, c.max);
    SetInput(c.data);
    EXPECT_EQ(CheckLength(engine_, kChecked, settings_.at(kChecked)), c.pass) << c.min << ".." << c.max << " " << c.data;
  }
}

// In the text cases the bounds keep their padding. "B" is a beginning of "B" with 15 blanks and so
// sorts below it and fails, while "D" sorts below the padded upper bound and passes; "Dz" fails
// because z is above a blank. Empty input counts as 0 for an integer type and therefore lies
// within -5 to 5.
TEST_F(VerifyTest, RangeCheckByDataType) {
  struct Case {
    DataType type;
    const char* lower;
    const char* upper;
    const char* data;
    int pass;
  } cases[] = {
      {DataType::kInt16, "10", "20", "15", 1},
      {DataType::kInt16, "10", "20", "10", 1},
      {DataType::kInt16, "10", "20", "20", 1},
      {DataType::kInt16, "10", "20", "9", 0},
      {DataType::kInt16, "10", "20", "21", 0},
      {DataType::kInt16, "10", "20", " +12x", 1},   // blanks, a sign, then the digits
      {DataType::kInt16, "10", "20", "abc", 0},     // no digits: 0
      {DataType::kInt16, "-5", "5", "", 1},
      {DataType::kInt16, "10", "20", "65551", 1},   // wraps to 15 as a 16-bit integer
      {DataType::kInt32, "-100000", "100000", "99999", 1},
      {DataType::kInt32, "-100000", "100000", "-100001", 0},
      {DataType::kFloat32, "0", "0.1", "0.05", 1},
      {DataType::kFloat32, "0", "0.1", "0.1", 0},   // 0.1 narrowed to float32 lies above 0.1
      {DataType::kFloat32, "0.1", "1", "0.1", 1},
      {DataType::kFloat32, "-1e3", "1e3", "2.5e2", 1},
      {DataType::kText, "B", "D", "C", 1},
      {DataType::kText, "B", "D", "B", 0},          // below the lower bound with its trailing spaces
      {DataType::kText, "B", "D", "D", 1},
      {DataType::kText, "B", "D", "Dz", 0},
      {DataType::kText, "B", "D", "\xe9", 0},       // byte order: 0xE9 above 'D'
      {DataType::kTextAnyRange, "B", "D", "Z", 1},
      {static_cast<DataType>(0), "0", "9", "5", 0},
      {static_cast<DataType>(6), "0", "9", "5", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lower) + ".." + c.upper + " " + c.data);
    Configure(kChecked, c.type, collect_settings::kVerifyRange);
    SetBounds(c.lower, c.upper);
    EXPECT_EQ(Range(kChecked, c.data), c.pass);
    // Holds for each case, even for types that the check doesn't know, because the byte is written
    // before the type is looked at.
    EXPECT_EQ(engine_.ds().Byte(static_cast<uint16_t>(bounds_ + 16)), 0);  // the TAB became NUL
  }
  Configure(kNoBounds, DataType::kInt16, collect_settings::kVerifyRange);
  EXPECT_EQ(Range(kNoBounds, "5"), 0);
}

// Several inputs would fail more than one check, which is what shows the order: the empty input is
// too short and also below the range, yet the length is reported; 25 is out of range and also too
// long for the mask "p", yet the range is reported. In the last case 1234567 is a key of the
// lookup file, but the picture has already turned it into 123-4567, which is not.
TEST_F(VerifyTest, ChecksRunInOrderAndTheFirstFailureGivesTheReason) {
  const uint8_t all = collect_settings::kVerifyLength | collect_settings::kVerifyRange | collect_settings::kVerifyPicture | collect_settings::kVerifyLookup | collect_settings::kVerifyQualifier;
  struct Case {
    const char* what;
    uint8_t node;
    uint8_t flags;
    const char* mask;
    const char* data;
    int16_t result;
    const char* trace;  // null: none
    const char* after = nullptr;  // the input buffer afterwards, when it changed
  } cases[] = {
      {"all pass", kChecked, all, "pp", "15", 0, nullptr},
      {"no checks", kChecked, 0, "pp", "abc", 0, nullptr},
      {"length first", kChecked, all, "p", "", kReasonLength, "verify for length failed!"},
      {"range before picture", kChecked, all, "p", "25", kReasonRange, "verify for range failed!"},
      {"picture", kChecked, all, "p", "15", kReasonPicture, "verify for picture failed!"},
      {"lookup", kChecked, all, "pp", "16", kReasonLookup, "verify for lookup failed!"},
      {"qualifier", kRefused, collect_settings::kVerifyQualifier, "", "15", kReasonQualifier, "verify for qualifier failed!"},
      {"qualifier passes", kChecked, collect_settings::kVerifyQualifier, "", "15", 0, nullptr},
      {"picture reformats", kChecked, collect_settings::kVerifyPicture | collect_settings::kVerifyLookup, "%ppp-pppp", "1234567", kReasonLookup,
       "verify for lookup failed!", "123-4567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Configure(c.node, DataType::kInt32, c.flags, 1, 9);
    SetBounds("10", "20");
    SetMask(c.mask);
    EXPECT_EQ(Verify(c.node, c.data), c.result);
    EXPECT_EQ(engine_.node_state().result_code, c.result);
    // At most one trace is expected, since the first failure ends the run.
    EXPECT_EQ(traces_, c.trace ? std::vector<std::string>{c.trace} : std::vector<std::string>{});
    EXPECT_EQ(Input(), c.after ? c.after : c.data);
  }
}

// An invalid mask fails with the same reason as a text that doesn't match, and the message must
// come with every run, not just the first.
TEST_F(VerifyTest, InvalidPictureIsShownEachTime) {
  Configure(kChecked, DataType::kText, collect_settings::kVerifyPicture);
  SetMask("pq");
  terminal_.output.clear();
  EXPECT_EQ(Verify(kChecked, "12"), kReasonPicture);
  EXPECT_EQ(Verify(kChecked, "12"), kReasonPicture);
  EXPECT_EQ(terminal_.output, "\nInvalid picture!\n\nInvalid picture!\n");
}

// Only the low 16 bits are compared, as the result code is an int16: -1 reads as 0xFFFF.
TEST_F(VerifyTest, LibFunctions) {
  engine_.node_state().result_code = kReasonRange;
  EXPECT_EQ(CallLib(engine_, "GetVerifyResult", {}) & 0xFFFF, 1002u);
  engine_.node_state().result_code = -1;
  EXPECT_EQ(CallLib(engine_, "GetVerifyResult", {}) & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(CallLib(engine_, "GetEnteredData", {}) & 0xFFFF, kEnteredData);
}

}  // namespace
}  // namespace engine::testing
