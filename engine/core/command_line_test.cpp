/*
 * Checks the parser with a table of command texts and the joiner with two direct calls. Each table
 * row gives a text and the expected value of all four result fields, so an option's effect on the
 * other fields shows up too.
 */
#include "engine/core/command_line.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

struct ParseCase {
  const char* text;
  const char* job_name;
  const char* start_node;
  const char* unknown;  // null: parsing found no unknown parameter
  int banners;
};

TEST(ParseCommandText, OptionsAreSearchedInOrderOfPreference) {
  const ParseCase cases[] = {
      {"HL_HHT", "HL_HHT.exe", "", nullptr, 0},
      {"HL_HHT3.EXE /lw /ff", "HL_HHT3.EXE", "", nullptr, 0},  // "/lw" is passed over
      {"HL_HHT1.EXE /sn:Collect", "HL_HHT1.EXE", "Collect", "Collect", 0},
      {"JOB /sn:Start /ff", "JOB.exe", "", nullptr, 0},  // "/ff" wins, "/sn:" is never seen
      {"JOB/ff", "JOB.exe", "", nullptr, 0},              // "/" ends the name
      {"  job.x   /v", "job.x", "", nullptr, 1},
      {"JOB /V /v", "JOB.exe", "", nullptr, 1},  // "/v" is preferred: "/V" is passed over
      {"JOB /W2K /WNT", "JOB.exe", "", nullptr, 0},
      {"JOB extra", "JOB.exe", "", "extra", 0},
      {"JOB /sn:A /sn:B", "JOB.exe", "B", "B", 0},
      {"/ff", "", "", nullptr, 0},
      {"", "", "", nullptr, 0},
  };
  for (const ParseCase& c : cases) {
    // Adds the row's text to a failure message, as the same checks serve all rows.
    SCOPED_TRACE(c.text);
    CommandLine line = ParseCommandText(c.text);
    EXPECT_EQ(line.job_name, c.job_name);
    EXPECT_EQ(line.start_node_name, c.start_node);
    EXPECT_EQ(line.banners, c.banners);
    // Ends the test on a mismatch, so the dereference below is reached only with a value present.
    ASSERT_EQ(line.unknown_parameter.has_value(), c.unknown != nullptr);
    if (c.unknown != nullptr) {
      EXPECT_EQ(*line.unknown_parameter, c.unknown);
    }
  }
}

TEST(JoinArguments, JoinsWithOneBlankAndCutsTo128) {
  EXPECT_EQ(JoinArguments({"HL_HHT3.EXE", "/lw", "/ff"}), "HL_HHT3.EXE /lw /ff");
  // 100 + 1 + 100 characters make 201, which is over the limit and is cut.
  EXPECT_EQ(JoinArguments({std::string(100, 'a'), std::string(100, 'b')}).size(), 128u);
}

}  // namespace
}  // namespace engine
