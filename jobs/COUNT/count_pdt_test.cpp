// The worked example of the job source page (tools/jobgen/FORMAT.md, built
// as COUNT.EXE) end to end on pdt: a scan looked up in the product file, a
// quantity refused by its range and then taken, the record on the disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "testing/job_session_support.h"
#include "testing/receiver_test_support.h"

namespace terminal::testing {
namespace {

constexpr const char* kProducts =
    "5000000000005,Saltmarsh Still Water 6x500ml,2.29,22 24 22 21,31.7,4,3 for 2,1000,,\r\n"
    "20000035,Harbour Crisps Ready Salted 6,1.73,14 1 21 4,23.5,12,3 for 2,1003,,\r\n";

class CountSession : public JobSession {
 protected:
  void SetUp() override {
    InstallOnly({"COUNT.EXE"});
    Write("ProdFile.csv", kProducts);
  }
  int RunCount(const std::string& script) { return Run(script, {"taskel.exe", "COUNT.EXE"}); }
};

TEST_F(CountSession, ScanRefusedQuantityThenTheRecord) {
  EXPECT_EQ(RunCount("scan 5000000000005\ntype 0\nkey ENTER\ntype 12\nkey ENTER\n"), 124);
  EXPECT_EQ(Read(disk_ / "Count.txt"), "5000000000005,12\r\n");
  std::string screens = Screens();
  // The product's name under the code; the quantity's field appears with
  // the first key.
  const std::string product =
      "|--- Quick Count ----|\n"
      "|5000000000005       |\n"
      "|Saltmarsh Still Wate|\n"
      "|r 6x500ml           |\n";
  EXPECT_NE(screens.find(product + "|Quantity:           |\n"), std::string::npos) << screens;
  EXPECT_NE(screens.find(product + "|Quantity: 0__       |\n"), std::string::npos) << screens;
  // 0 is refused by the range with five beeps and asked for again.
  std::string trace = TraceText();
  EXPECT_NE(trace.find("key 0x0D\nengine verify for range failed!\nbeep 5 1\n"), std::string::npos) << trace;
  EXPECT_EQ(Count(trace, "beep "), 5u);
  EXPECT_EQ(Count(screens, product + "|Quantity:           |\n"), 2u) << screens;  // asked twice
  // Back at the code entry for the next scan.
  EXPECT_EQ(LastScreen()[0], "--- Quick Count ----");
  EXPECT_EQ(LastScreen()[7], "F4 Finish  F2 Send  ");
}

TEST_F(CountSession, F2SendsTheCountsToTheReceiver) {
  Write("Count.txt", "5000000000005,12\r\n20000035,3\r\n");
  ReceiverProcess receiver;
  ASSERT_TRUE(receiver.Start(disk_ / "pc.txt"));
  EXPECT_EQ(Run("key F2\nkey ENTER\n", {"taskel.exe", "COUNT.EXE"}, {"--serial", receiver.serial_option()}), 124);
  receiver.Stop();
  EXPECT_EQ(Read(disk_ / "pc.txt"), "5000000000005,12\n20000035,3\n");
  std::string screens = Screens();
  for (const char* row : {"|Send data", "|Total 2", "|R2", "|Done"}) EXPECT_NE(screens.find(row), std::string::npos) << row;
  EXPECT_EQ(LastScreen()[0], "--- Quick Count ----");
}

// taskel on a plain terminal, its keys piped in at once: each reaches the
// input it was typed for, as with pauses between the lines.
TEST_F(CountSession, PipedKeysOnAPlainTerminal) {
  const char* build = std::getenv("TASKEL_BUILD_DIR");
  std::string command = "cd " + disk_.string() + " && printf '5000000000005\\n12\\n' | " + build +
                        "/bin/taskel COUNT.EXE >/dev/null 2>&1; echo $?";
  std::string status;
  if (FILE* shell = ::popen(command.c_str(), "r")) {
    char line[32];
    while (std::fgets(line, sizeof line, shell) != nullptr) status += line;
    ::pclose(shell);
  }
  EXPECT_EQ(status, "124\n");  // the input ended while the job waited for the next code
  EXPECT_EQ(Read(disk_ / "Count.txt"), "5000000000005,12\r\n");
}

TEST_F(CountSession, UnknownAndShortCodes) {
  EXPECT_EQ(RunCount("type 123\nkey ENTER\ntype 12345678\nkey ENTER\nkey ENTER\n"
                     "scan 20000035\ntype 3\nkey ENTER\n"),
            124);
  std::string screens = Screens();
  // Too short: refused and asked again; unknown: "Not found".
  EXPECT_NE(TraceText().find("key 0x0D\nengine verify for length failed!\n"), std::string::npos) << TraceText();
  EXPECT_NE(screens.find("|Not found           |\n"), std::string::npos) << screens;
  EXPECT_EQ(Read(disk_ / "Count.txt"), "20000035,3\r\n");
}

}  // namespace
}  // namespace terminal::testing
