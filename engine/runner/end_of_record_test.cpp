/*
 * Checks what WriteEndOfRecord does when a link with a record is taken. The fixture loads a job
 * with two such links and fills the node values, then each test calls SelectLink directly, without
 * running a node, and looks at the data file, the log and the node state.
 */
#include <gtest/gtest.h>

#include "engine/files/node_values.h"
#include "engine/runner/node_runner.h"
#include "testing/record_test_support.h"

namespace engine::testing {
namespace {

// A link from the menu to itself that writes record definition `record`.
class EndOfRecord : public RecordJobTest {
 protected:
  // Link 1 writes definition 4, ORDER1 of the standard job. Link 2 names definition 7, which the
  // tests that take it supply through `extra`.
  void LoadWithLink(std::vector<RecordDefSpec> extra = {}) {
    FixtureJob job = StandardJob();
    for (const RecordDefSpec& def : extra) AddRecordDef(job, def);
    job.data.AddLink({1, kMenu, kMenu, 4, 0x81, 0});
    job.data.AddLink({2, kBarcode, kMenu, 7, 0x81, 0});
    Load(job);
    ASSERT_TRUE(SetNodeValueFromText(engine_, kBarcode, "5012345678900"));
    ASSERT_TRUE(SetNodeValueFromText(engine_, kQuantity, "12"));
    // Set beforehand so that a test can see the write clear it.
    engine_.node_state().repeat_reset = true;
  }
};

TEST_F(EndOfRecord, AppendsTheRecordAndClearsRepeatReset) {
  LoadWithLink();
  WriteFile("ORDER.txt", Lines({"4000000000000,1"}));
  EXPECT_EQ(SelectLink(engine_, kMenu), kMenu);
  EXPECT_EQ(File("ORDER.txt"), Lines({"4000000000000,1", "5012345678900,12"}));
  // The step number is 0 because RunJob, which starts the counter at 1, is not called. The 78
  // characters are exactly the first two lines.
  EXPECT_EQ(Log().substr(0, 78), "0. select link for node [Menu]\nwrite record [ORDER1] to data file [ORDER.txt]\n");
  EXPECT_FALSE(engine_.node_state().repeat_reset);
  EXPECT_EQ(engine_.node_state().last_link_number, 1);
}

TEST_F(EndOfRecord, DisabledRecordWritesNothing) {
  LoadWithLink({{.id = 7, .name = "OFF", .file = "Off.txt", .fields = std::string{char{kBarcode}}, .settings = 0x02}});
  EXPECT_EQ(SelectLink(engine_, kBarcode), kMenu);
  EXPECT_FALSE(terminal_.dir().Exists("Off.txt"));
  EXPECT_EQ(Log(), "0. select link for node [Barcode]\nEOR has been disabled\n");
  EXPECT_FALSE(engine_.node_state().repeat_reset);
}

TEST_F(EndOfRecord, RecordThatCannotBeWrittenIsFatal) {
  // A data file outside the disk does not open.
  LoadWithLink({{.id = 7, .name = "AWAY", .file = "..\\Away.txt", .fields = std::string{char{kBarcode}}}});
  // The second key answers the wait in ShowError.
  terminal_.keys = {'k', 'k'};  // the store's own message waits for one
  try {
    SelectLink(engine_, kBarcode);
    ADD_FAILURE() << "the program did not end";
  } catch (const ProgramEnd& end) {
    // The fatal report leaves by exception, so SelectLink never returns a node here.
    EXPECT_EQ(end.status, -1);
  }
  EXPECT_NE(terminal_.output.find("\nERROR: Write record error!"), std::string::npos) << terminal_.output;
  EXPECT_TRUE(terminal_.keys.empty());
  EXPECT_EQ(Log().substr(0, 81), "0. select link for node [Barcode]\nwrite record [AWAY] to data file [..\\Away.txt]\n");
  EXPECT_NE(Log().find("error: Write record error!\n"), std::string::npos);
}

}  // namespace
}  // namespace engine::testing
