// Upload nodes on pdt over real TCP on 127.0.0.1 to a pdt-receiver that the
// test starts: what reaches the receiver's file, the screen, the failure
// flag (which link the node took) and each fault the receiver can inject.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/pdt_test_support.h"
#include "testing/receiver_test_support.h"

namespace terminal::testing {
namespace {

constexpr const char* kThreeRecords = "A1\r\nB2\r\nC3\r\n";

class UploadLink : public PdtSession {
 protected:
  // A job whose upload node Send has `settings` (FORMAT.md) and sends
  // "Data.txt"; its success link goes to Ok, its failure link to Bad.
  bool WriteUploadJob(const std::string& settings) {
    return WriteJob("job U { file \"U.EXE\" flags log }\n"
                    "node 1 Send upload { " + settings + " record R1 }\n"
                    "node 2 Ok menu { text \"ok\" }\nnode 3 Bad menu { text \"bad\" }\n"
                    "link 1 Send -> Ok success\nlink 2 Send -> Bad failure\n"
                    "record 1 R1 { file \"Data.txt\" }\n");
  }
  // Runs U.EXE with `script` attached to the receiver.
  int RunUpload(const std::string& script, std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"--serial", receiver_.serial_option(), "--link-timeout", "100"});
    return Run(script, {"taskel.exe", "U.EXE"}, options);
  }
  bool StartReceiver(std::vector<std::string> options = {}) { return receiver_.Start(out_, std::move(options)); }
  std::string Received() { return Read(out_); }
  // Which link the node took: "Ok" (flag clear) or "Bad" (flag set).
  std::string TakenLink() {
    std::string log = Read(disk_ / "taskel.log");
    if (log.find("run node menu [Ok]") != std::string::npos) return "Ok";
    if (log.find("run node menu [Bad]") != std::string::npos) return "Bad";
    return "none";
  }
  // The screen of the node's closing key wait.
  std::string UploadScreen() {
    std::string screens = Screens();
    size_t end = screens.rfind("== ");
    size_t start = screens.rfind("== ", end == 0 ? 0 : end - 1);
    return screens.substr(start == std::string::npos ? 0 : start, end - (start == std::string::npos ? 0 : start));
  }

  std::filesystem::path out_ = disk_ / "received" / "records.txt";
  ReceiverProcess receiver_;

  void SetUp() override { std::filesystem::create_directories(out_.parent_path()); }
};

TEST_F(UploadLink, PlainModeThreeRecordsAndTheEndCharacterByteForByte) {
  Write("Data.txt", kThreeRecords);
  ASSERT_TRUE(WriteUploadJob("send file end 0x1A mode plain"));
  ASSERT_TRUE(StartReceiver());
  EXPECT_EQ(RunUpload("key ENTER\n"), 0);
  EXPECT_NE(receiver_.Stop().find("received 4 records"), std::string::npos) << receiver_.Stop();
  EXPECT_EQ(Received(), "A1\r\nB2\r\nC3\r\n\x1A");
  EXPECT_EQ(TakenLink(), "Ok");
  std::string screen = Screens();
  for (const char* row : {"|Send data", "|Total 3", "|R3", "|Done"}) EXPECT_NE(screen.find(row), std::string::npos) << row;
}

TEST_F(UploadLink, PacketModeWithoutEndCharacterAndALongLine) {
  std::string long_line(300, 'L');
  Write("Data.txt", "A1\r\n" + long_line + "\r\nC3\r\n");
  ASSERT_TRUE(WriteUploadJob("send file mode packet"));
  ASSERT_TRUE(StartReceiver());
  EXPECT_EQ(RunUpload("key ENTER\n"), 0);
  receiver_.Stop();
  // Lines end in LF only; the long line came as three packets and is one record.
  EXPECT_EQ(Received(), "A1\n" + long_line + "\nC3\n");
  EXPECT_EQ(TakenLink(), "Ok");
}

TEST_F(UploadLink, TheCurrentRecordFromItsFieldNode) {
  ASSERT_TRUE(WriteJob("job U { file \"U.EXE\" flags log }\n"
                       "node 1 Qty collect { prompt \"Qty \" settings { data_type int16 input keypad "
                       "key_options enter_required length 1, 3 } }\n"
                       "node 2 Send upload { send record record R1 end '#' }\n"
                       "link 1 Qty -> Send default\nrecord 1 R1 { file \"Data.txt\" fields Qty }\n"));
  ASSERT_TRUE(StartReceiver());
  EXPECT_EQ(RunUpload("type 42\nkey ENTER\nkey ENTER\n"), 0);
  receiver_.Stop();
  EXPECT_EQ(Received(), "42\n#\n");
}

TEST_F(UploadLink, PortSettingsAndAFileOnTheSerialOption) {
  // Byte +3 0xFF leaves the port as it is; 0x57 sends 0x51.
  struct Case {
    const char* speed;
    bool params;
  } cases[] = {{"keep", false}, {"0x57", true}};
  for (const Case& c : cases) {
    Write("Data.txt", kThreeRecords);
    ASSERT_TRUE(WriteUploadJob(std::string("send file end 0x1A mode 0 speed ") + c.speed));
    std::filesystem::remove(disk_ / "line.txt");
    EXPECT_EQ(Run("key ENTER\n", {"taskel.exe", "U.EXE"}, {"--serial", "file:" + (disk_ / "line.txt").string()}), 0);
    EXPECT_EQ(Read(disk_ / "line.txt"), std::string(kThreeRecords) + "\x1A");
    std::string trace = TraceText();
    EXPECT_EQ(trace.find("serial params 0x51\n") != std::string::npos, c.params) << c.speed;
    EXPECT_NE(trace.find("serial prepare\n"), std::string::npos);
    EXPECT_NE(trace.find("serial switch 2 off\nserial switch 1 on\nserial mode 0\n"), std::string::npos);
  }
}

TEST_F(UploadLink, ANodeWithNeitherBitOnlySaysSendData) {
  Write("Data.txt", kThreeRecords);
  ASSERT_TRUE(WriteUploadJob("send nothing"));
  ASSERT_TRUE(StartReceiver());
  // No key wait: the job ends without a key.
  EXPECT_EQ(RunUpload(""), 0);
  receiver_.Stop();
  EXPECT_EQ(Received(), "");
  EXPECT_EQ(TakenLink(), "Ok");
}

TEST_F(UploadLink, MissingAndEmptyFilesSayNoRecord) {
  ASSERT_TRUE(WriteUploadJob("send file"));
  ASSERT_TRUE(StartReceiver());
  // A missing file: "File not found!" and its key wait, then "No record" and the node's.
  EXPECT_EQ(RunUpload("key ENTER\nkey ENTER\n"), 0);
  EXPECT_NE(Screens().find("|File not found!"), std::string::npos);
  EXPECT_NE(Screens().find("|No record"), std::string::npos);
  EXPECT_EQ(TakenLink(), "Ok");
  Write("Data.txt", "");
  EXPECT_EQ(RunUpload("key ENTER\n"), 0);
  EXPECT_NE(Screens().find("|No record"), std::string::npos);
  receiver_.Stop();
  EXPECT_EQ(Received(), "");
}

TEST_F(UploadLink, ALinkThatNeverBecomesReadyWaitsForTheAbortKey) {
  Write("Data.txt", kThreeRecords);
  ASSERT_TRUE(WriteUploadJob("send file"));
  // Nobody listens on the port of a receiver that has ended.
  ASSERT_TRUE(StartReceiver());
  receiver_.Stop();
  EXPECT_EQ(RunUpload("key x\nkey ABORT\nkey ENTER\n"), 0);
  EXPECT_NE(Screens().find("|Abort"), std::string::npos);
  EXPECT_EQ(TakenLink(), "Bad");
  EXPECT_NE(TraceText().find("serial cannot connect to 127.0.0.1:"), std::string::npos);
}

// Each fault of the receiver: the node's outcome and what the file holds.
TEST_F(UploadLink, InjectedFaults) {
  const struct Case {
    std::vector<std::string> receiver;
    const char* link;
    const char* received;
    const char* screen;
    const char* script;  // the keys the node waits for, and no more
  } cases[] = {
      // Stores two, refuses the third: Abort with the flag set; the refusal
      // waits for a key of its own.
      {{"--fail-after", "2"}, "Bad", "A1\nB2\n", "|Abort", "key ABORT\nkey ENTER\n"},
      // Every second packet is lost once; its repetition is stored once.
      {{"--drop-every", "2"}, "Ok", "A1\nB2\nC3\n", "|Done", "key ENTER\n"},
      // Answers later than one try waits: the repetitions are not stored again.
      {{"--delay", "150"}, "Ok", "A1\nB2\nC3\n", "|Done", "key ENTER\n"},
      // Answers after every try has given up: the terminal connects again in
      // the same transfer and hears that the record is stored.
      {{"--delay", "700"}, "Ok", "A1\nB2\nC3\n", "|Done", "key ENTER\n"},
      // The same with a receiver of version 1, which cannot tell: failed.
      {{"--delay", "700", "--protocol", "1"}, "Bad", "A1\n", "|Abort", "key ENTER\n"},
      // Closes the connection after the second record: the link is lost.
      {{"--disconnect-after", "2"}, "Bad", "A1\nB2\n", "|Abort", "key ENTER\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.receiver[0] + " " + c.receiver[1]);
    std::filesystem::remove(out_);
    Write("Data.txt", "A1\r\nB2\r\nC3\r\n");
    ASSERT_TRUE(WriteUploadJob("send file"));
    ReceiverProcess receiver;
    ASSERT_TRUE(receiver.Start(out_, c.receiver));
    EXPECT_EQ(Run(c.script, {"taskel.exe", "U.EXE"},
                  {"--serial", receiver.serial_option(), "--link-timeout", "100"}),
              0);
    receiver.Stop();
    EXPECT_EQ(Received(), c.received);
    EXPECT_EQ(TakenLink(), c.link);
    EXPECT_NE(Screens().find(c.screen), std::string::npos);
  }
}

// Plain mode: the receiver refuses a line, and the check before the next
// text hears it, so the node fails instead of showing "Done".
TEST_F(UploadLink, PlainModeRefusalsFailTheNodeAtTheNextCheck) {
  std::string four_hundred;
  for (int r = 1; r <= 400; ++r) four_hundred += "R" + std::to_string(r) + "\r\n";
  const struct Case {
    const char* what;
    std::string data;
    const char* settings;
    const char* fail_after;
    const char* received;
  } cases[] = {
      {"three records, one stored", kThreeRecords, "send file mode plain", "1", "A1\r\n"},
      {"400 records, one stored", four_hundred, "send file mode plain", "1", "R1\r\n"},
      // The last record is refused: the wait after it hears it.
      {"the last record refused", kThreeRecords, "send file mode plain", "2", "A1\r\nB2\r\n"},
      {"the end character refused", kThreeRecords, "send file end 0x1A mode plain", "3", kThreeRecords},
      {"the current record refused", "", "send record mode plain", "0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(out_);
    Write("Data.txt", c.data);
    ASSERT_TRUE(WriteUploadJob(c.settings));
    ReceiverProcess receiver;
    ASSERT_TRUE(receiver.Start(out_, {"--fail-after", c.fail_after}));
    EXPECT_EQ(Run("key ABORT\nkey ENTER\n", {"taskel.exe", "U.EXE"},
                  {"--serial", receiver.serial_option(), "--link-timeout", "100"}),
              0);
    receiver.Stop();
    EXPECT_EQ(Received(), c.received);
    EXPECT_EQ(TakenLink(), "Bad");
    EXPECT_NE(Screens().find("|Abort"), std::string::npos);
    EXPECT_EQ(Screens().find("|Done"), std::string::npos);
    EXPECT_EQ(Screens().find("|R4"), std::string::npos);
  }
}

// Records that fill their last packet and do not end in a line feed (the
// record separator is ';'): each arrives whole and alone. A receiver of
// version 1 cannot tell where such a record ends: the node fails and
// nothing of the record reaches the file.
TEST_F(UploadLink, RecordsOfFullPacketsWithoutLineFeed) {
  ASSERT_TRUE(WriteJob(
      "job U { file \"U.EXE\" flags log }\n"
      "node 1 A collect { prompt \"A\" settings { data_type text capacity 120 input keypad key_options enter_required "
      "length 1, 119 } }\n"
      "node 2 B collect { prompt \"B\" settings { data_type text capacity 120 input keypad key_options enter_required "
      "length 1, 119 } }\n"
      "node 3 Send upload { send record record R1 }\n"
      "node 4 Ok menu { text \"ok\" }\nnode 5 Bad menu { text \"bad\" }\n"
      "link 1 A -> B default\nlink 2 B -> Send default\nlink 3 Send -> Ok success\nlink 4 Send -> Bad failure\n"
      "record 1 R1 { file \"Data.txt\" fields A, B record_separator \";\" }\n"));
  // Fields of a and b characters: a record of a + b + 2 bytes.
  auto upload = [&](ReceiverProcess& receiver, size_t a, size_t b) {
    std::string script = "type " + std::string(a, 'a') + "\nkey ENTER\ntype " + std::string(b, 'b') +
                         "\nkey ENTER\nkey ENTER\n";
    EXPECT_EQ(Run(script, {"taskel.exe", "U.EXE"}, {"--serial", receiver.serial_option(), "--link-timeout", "100"}), 0);
    return std::string(a, 'a') + "," + std::string(b, 'b') + ";\n";
  };
  ReceiverProcess receiver;
  ASSERT_TRUE(receiver.Start(out_));
  std::string expected = upload(receiver, 59, 59);
  EXPECT_EQ(TakenLink(), "Ok");
  expected += upload(receiver, 119, 119);
  EXPECT_EQ(TakenLink(), "Ok");
  expected += upload(receiver, 3, 4);
  receiver.Stop();
  EXPECT_EQ(Received(), expected);

  std::filesystem::remove(out_);
  ReceiverProcess old_receiver;
  ASSERT_TRUE(old_receiver.Start(out_, {"--protocol", "1"}));
  upload(old_receiver, 119, 119);
  EXPECT_EQ(TakenLink(), "Bad");
  EXPECT_NE(TraceText().find("the receiver speaks version 1, which would join this record to the next"),
            std::string::npos);
  expected = upload(old_receiver, 3, 4);  // a record that version 1 can carry
  EXPECT_EQ(TakenLink(), "Ok");
  old_receiver.Stop();
  EXPECT_EQ(Received(), expected);
}

}  // namespace
}  // namespace terminal::testing
