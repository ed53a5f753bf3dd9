/*
 * Tests the index lookups, the loading of definitions and the write switch against the standard
 * job. The switch is set and cleared through the file name and the record name and read back by
 * id, both for a definition with a settings byte and for one without. An unknown name must report
 * an error and change nothing.
 */
#include "engine/files/record_defs.h"

#include <gtest/gtest.h>

#include "testing/record_test_support.h"

namespace engine::testing {
namespace {

class RecordDefsTest : public RecordJobTest {
 protected:
  void SetUp() override { LoadStandardJob(); }
};

// Each name is found by its own lookup only, with exact case and in full length. The text of 62
// characters is one past the longest name that is searched for.
TEST_F(RecordDefsTest, IndexLookups) {
  struct Case {
    std::string name;
    int by_file;
    int by_name;
  } cases[] = {
      {"ORDER.txt", 4, 0}, {"ORDER1", 0, 4}, {"SEL.txt", 3, 0}, {"SEL", 0, 3}, {"Order.txt", 0, 0},
      {"ORDER", 0, 0},     {"", 0, 0},       {std::string(62, 'a'), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetRecordIDByFile(engine_, c.name), c.by_file) << c.name;
    EXPECT_EQ(GetRecordIDByName(engine_, c.name), c.by_name) << c.name;
  }
  EXPECT_EQ(GetDefaultRecordID(engine_), 3);
}

// Definition 5 has the fixed layout; id 0 yields the built-in separators and no field list.
TEST_F(RecordDefsTest, DefinitionsAndTheImplicitOne) {
  RecordDef order = LoadRecordDef(engine_, 4);
  EXPECT_EQ(order.name, "ORDER1");
  EXPECT_EQ(order.file, "ORDER.txt");
  EXPECT_EQ(order.fields, (std::vector<uint8_t>{kBarcode, kQuantity}));
  EXPECT_FALSE(order.fixed());
  EXPECT_TRUE(LoadRecordDef(engine_, 5).fixed());

  RecordDef none = LoadRecordDef(engine_, 0);
  EXPECT_EQ(none.RecordSeparatorText(), "\n");
  EXPECT_EQ(none.FieldSeparatorText(), ",");
  EXPECT_FALSE(none.has_field_list);
  EXPECT_EQ(none.prefix, "");
}

// Setting by file name and clearing by record name shows that both reach the same switch, and
// record 3 shows that its neighbour is untouched.
TEST_F(RecordDefsTest, DisableRecordWriteSetsAndClearsBitOne) {
  EXPECT_FALSE(IsRecordWriteDisabled(engine_, 4));
  DisableRecordWrite(engine_, "ORDER.txt", true);
  EXPECT_TRUE(IsRecordWriteDisabled(engine_, 4));
  EXPECT_FALSE(IsRecordWriteDisabled(engine_, 3));
  DisableRecordWriteByName(engine_, "ORDER1", false);
  EXPECT_FALSE(IsRecordWriteDisabled(engine_, 4));

  // NOFIELDS has no settings byte: the engine keeps its switch.
  DisableRecordWriteByName(engine_, "NOFIELDS", true);
  EXPECT_TRUE(IsRecordWriteDisabled(engine_, 6));
  EXPECT_TRUE(terminal_.output.empty());
}

TEST_F(RecordDefsTest, DisableRecordWriteOfAnUnknownRecord) {
  // The error report takes a key, and the expected output ends with the x queued here.
  terminal_.keys.push_back('x');
  DisableRecordWriteByName(engine_, "NOSUCH", true);
  EXPECT_EQ(terminal_.output, "\nERROR: record not foundx");
  EXPECT_EQ(Log(), "error: record not found\nalarm: encounter error\n");
  EXPECT_EQ(terminal_.beeps.size(), 3u);
  // Goes through ids 1 to 7 to show that the failed lookup disabled no other record.
  for (int id = 1; id < 8; ++id) EXPECT_FALSE(IsRecordWriteDisabled(engine_, id)) << id;
}

}  // namespace
}  // namespace engine::testing
