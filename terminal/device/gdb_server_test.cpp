// pdt --gdb end to end: pdt runs a job with a script while Debian's gdb, in
// batch mode, drives its processor through the debug file that jobgen
// wrote; and the protocol itself, packet by packet, from a plain socket.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testing/pdt_test_support.h"
#include "testing/spawn_support.h"
#include "tools/jobgen/debug_info_writer.h"
#include "tools/jobgen/job_file.h"

namespace terminal::testing {
namespace {

// Line numbers matter: the tests name them.
constexpr char kSource[] =
    "job T { file \"T.EXE\" start Prog }\n"             // 1
    "var count word = 3\n"                              // 2
    "var name text 12 = \"tea\"\n"                      // 3
    "node 1 Prog program { procedure Count }\n"         // 4
    "node 2 Menu menu { text \"Menu\" }\n"              // 5
    "node 3 Done program { procedure Name }\n"          // 6
    "link 1 Prog -> Menu condition\n"                   // 7
    "link 2 Menu -> Done key any\n"                     // 8
    "link 3 Done -> Menu default\n"                     // 9
    "proc Count {\n"                                    // 10
    "  while count != 0 {\n"                            // 11
    "    count = atoi(\"0\")\n"                         // 12
    "  }\n"                                             // 13
    "}\n"                                               // 14
    "proc Name {\n"                                     // 15
    "  strcpy(name, \"coffee\")\n"                      // 16
    "  PutString(name)\n"                               // 17
    "}\n"                                               // 18
    "event {\n"                                         // 19
    "  on link 1 { return 1 }\n"                        // 20
    "}\n";                                              // 21

// Runs forever once the menu's key is taken.
constexpr char kSpinSource[] =
    "job T { file \"T.EXE\" start Prog }\n"
    "var count word = 3\n"
    "node 1 Prog program { procedure Spin }\n"
    "proc Spin {\n"
    "  while count != 1 {\n"
    "    count = 0\n"
    "  }\n"
    "}\n";

class GdbSession : public PdtSession {
 protected:
  ~GdbSession() override {
    if (pdt_ > 0) {
      ::kill(pdt_, SIGKILL);
      waitpid(pdt_, nullptr, 0);
    }
  }
  static bool HaveGdb() { return std::system("gdb --version >/dev/null 2>&1") == 0; }

  // Builds the job and its debug file (t.elf) on the disk.
  void BuildJob(const char* source) {
    std::string err;
    auto job = jobgen::BuildJobFromSource("t.job", source, &err);
    ASSERT_TRUE(job) << err;
    Write("T.EXE", std::string(job->bytes.begin(), job->bytes.end()));
    auto parts = jobgen::ParseJobFile(job->bytes, &err);
    ASSERT_TRUE(parts) << err;
    std::vector<uint8_t> elf = jobgen::WriteDebugFile(job->debug, parts->code, parts->data, disk_.string());
    Write("t.elf", std::string(elf.begin(), elf.end()));
    Write("t.job", source);
  }

  // Starts pdt --gdb with the script; returns the port it listens on, or 0.
  int StartPdt(const std::string& script, std::vector<std::string> options = {}) {
    Write("script.txt", script);
    std::vector<std::string> words = {PdtPath(), "--disk", disk_.string(), "--script", (disk_ / "script.txt").string(),
                                      "--screens", (disk_ / "screens.txt").string(), "--gdb", "127.0.0.1:0"};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"taskel.exe", "T.EXE"});
    return StartPdtWords(words);
  }
  int StartPdtWords(std::vector<std::string> words) {
    pdt_ = StartProgram(std::move(words), "/dev/null", (disk_ / "stderr.txt").string());
    if (pdt_ == 0) return 0;
    // pdt names the port on its first line.
    std::regex line("waiting for gdb on 127\\.0\\.0\\.1:([0-9]+): gdb -ex 'file ");
    for (int i = 0; i < 200; ++i) {
      std::smatch match;
      std::string text = ErrorText();
      if (std::regex_search(text, match, line)) return std::stoi(match[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return 0;
  }
  // pdt's exit status.
  int WaitPdt() {
    int status = 0;
    waitpid(pdt_, &status, 0);
    pdt_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // gdb in batch mode with these commands after loading t.elf and
  // connecting; its output. `interrupt_after_ms` sends it SIGINT (Ctrl-C)
  // once, that long after it connected.
  std::string Gdb(int port, const std::vector<std::string>& commands, int interrupt_after_ms = 0) {
    std::vector<std::string> words = {"/usr/bin/env", "gdb", "-nx", "-batch", "-ex", "set confirm off", "-ex",
                                      "file " + (disk_ / "t.elf").string(), "-ex",
                                      "target remote 127.0.0.1:" + std::to_string(port)};
    for (const std::string& command : commands) words.insert(words.end(), {"-ex", command});
    std::string out = (disk_ / "gdb.txt").string();
    pid_t gdb = StartProgram(std::move(words), out, out);
    if (gdb == 0) return "";
    if (interrupt_after_ms > 0) {
      // Once gdb has connected (it names where the processor stands) and
      // had time to let it run.
      for (int i = 0; i < 400 && Read(disk_ / "gdb.txt").find("JobEntryStub") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(interrupt_after_ms));
      ::kill(gdb, SIGINT);
    }
    waitpid(gdb, nullptr, 0);
    return Read(disk_ / "gdb.txt");
  }

  pid_t pdt_ = 0;
};

void ExpectIn(const std::string& text, const std::string& part) {
  EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "\n" << text;
}

// Under the code checker, which observes every write of the data segment,
// a watch still stops at the write (the checker passes writes on).
TEST_F(GdbSession, WatchesStopUnderTheCodeChecker) {
  if (!HaveGdb()) GTEST_SKIP() << "gdb cannot start";
  BuildJob(kSource);
  int port = StartPdt("expect Menu\nkey 1\nexpect Menu\nquit\n", {"--check-code"});
  ASSERT_NE(port, 0) << ErrorText();
  std::string out = Gdb(port, {"watch name", "continue", "detach"});
  ExpectIn(out, "Hardware watchpoint 1: name\n\nOld value = \"tea");
  ExpectIn(out, "New value = \"coffee");
  EXPECT_EQ(WaitPdt(), 0) << ErrorText();
}

TEST_F(GdbSession, BreaksByProcedureAndLineStepsWatchesAndDetaches) {
  if (!HaveGdb()) GTEST_SKIP() << "gdb cannot start";
  BuildJob(kSource);
  int port = StartPdt("expect Menu\nkey 1\nexpect Menu\nquit\n");
  ASSERT_NE(port, 0) << ErrorText();
  std::string out = Gdb(port, {"info registers", "break Count", "break t.job:16", "continue", "bt", "print count",
                               "stepi", "info registers eip", "x/2xb &count", "delete 1", "continue", "watch name",
                               "continue", "finish", "detach"});
  // Stopped before the first instruction of job code: the entry stub.
  ExpectIn(out, "0x0001004b in JobEntryStub ()");
  ExpectIn(out, "eip            0x1004b");
  ExpectIn(out, "esp            0x");
  ExpectIn(out, "cs             0x");
  ExpectIn(out, "fs             <unavailable>");
  ExpectIn(out, "Breakpoint 1, Count () at t.job:11");
  ExpectIn(out, "#0  Count () at t.job:11\n#1  0x0001004f in");
  ExpectIn(out, "$1 = 3");
  ExpectIn(out, "0x00010060\t11\t  while count != 0 {");
  ExpectIn(out, "eip            0x10060");
  ExpectIn(out, "<count>:\t0x03\t0x00");
  ExpectIn(out, "Breakpoint 2, Name () at t.job:16");
  // The watch stops after the lib call that wrote the text, on its line.
  ExpectIn(out, "Hardware watchpoint 3: name\n\nOld value = \"tea");
  ExpectIn(out, "New value = \"coffee");
  ExpectIn(out, "in Name () at t.job:16\n16\t  strcpy(name, \"coffee\")");
  ExpectIn(out, "0x0001004f in ReturnTrampoline ()\nValue returned is $2 = 6");
  ExpectIn(out, "[Inferior 1 (Remote target) detached]");
  // The session went on after the detach: its checks held, its status is quit's.
  EXPECT_EQ(WaitPdt(), 0) << ErrorText();
}

// A job that starts another: gdb hears of the second job and stops before
// its first instruction.
TEST_F(GdbSession, ALaterJobStopsBeforeItsFirstInstructionAndIsNamed) {
  if (!HaveGdb()) GTEST_SKIP() << "gdb cannot start";
  BuildJob(kSource);
  std::string err;
  auto first = jobgen::BuildJobFromSource(
      "a.job", "job A { file \"A.EXE\" start Go }\nnode 1 Go run_job { job \"T.EXE\" start \"Prog\" }\n", &err);
  ASSERT_TRUE(first) << err;
  Write("A.EXE", std::string(first->bytes.begin(), first->bytes.end()));
  Write("script.txt", "key 1\nquit\n");
  std::vector<std::string> words = {PdtPath(), "--disk", disk_.string(), "--script", (disk_ / "script.txt").string(),
                                    "--gdb", "127.0.0.1:0", "taskel.exe", "A.EXE"};
  int port = StartPdtWords(words);
  ASSERT_NE(port, 0) << ErrorText();
  std::string out = Gdb(port, {"continue", "info registers eip", "kill"});
  ExpectIn(out, "pdt: a new job starts: T.EXE");
  ExpectIn(out, "Program received signal SIGTRAP");
  ExpectIn(out, "eip            0x1004b");
  EXPECT_EQ(WaitPdt(), 137) << ErrorText();
}

TEST_F(GdbSession, NextStepsOverLibCallsLineByLine) {
  if (!HaveGdb()) GTEST_SKIP() << "gdb cannot start";
  BuildJob(kSource);
  int port = StartPdt("key 1\nquit\n");
  ASSERT_NE(port, 0) << ErrorText();
  std::string out = Gdb(port, {"break Name", "continue", "next", "next", "kill"});
  ExpectIn(out, "Breakpoint 1, Name () at t.job:16");
  ExpectIn(out, "17\t  PutString(name)");
  ExpectIn(out, "18\t}");
  EXPECT_EQ(WaitPdt(), 137) << ErrorText();
  ExpectIn(ErrorText(), "ended by gdb (kill)");
}

TEST_F(GdbSession, CtrlCInterruptsARunningJob) {
  if (!HaveGdb()) GTEST_SKIP() << "gdb cannot start";
  BuildJob(kSpinSource);
  int port = StartPdt("key 1\nquit\n");
  ASSERT_NE(port, 0) << ErrorText();
  std::string out = Gdb(port, {"continue", "bt 1", "print count", "kill"}, 500);
  ExpectIn(out, "Program received signal SIGINT, Interrupt.");
  ExpectIn(out, "in Spin () at t.job:");
  ExpectIn(out, "$1 = 0");
  EXPECT_EQ(WaitPdt(), 137) << ErrorText();
}

// The protocol as a plain client sees it: no gdb needed.
class Client {
 public:
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { close(fd_); }
  bool connected() const { return connected_; }
  // Sends one packet and returns the payload of the answer.
  std::string Ask(const std::string& payload) {
    unsigned sum = 0;
    for (char ch : payload) sum += static_cast<unsigned char>(ch);
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    std::string framed = "$" + payload + tail;
    if (write(fd_, framed.data(), framed.size()) != static_cast<ssize_t>(framed.size())) return "(write failed)";
    std::string in;
    for (;;) {
      size_t start = in.find('$');
      size_t hash = in.find('#', start == std::string::npos ? 0 : start);
      if (start != std::string::npos && hash != std::string::npos && hash + 2 < in.size()) {
        if (write(fd_, "+", 1) != 1) return "(write failed)";
        return in.substr(start + 1, hash - start - 1);
      }
      char buffer[1024];
      ssize_t count = read(fd_, buffer, sizeof buffer);
      if (count <= 0) return "(closed)";
      in.append(buffer, static_cast<size_t>(count));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST_F(GdbSession, PacketsAnswerAsTheProtocolSays) {
  BuildJob(kSource);
  int port = StartPdt("key 1\nexpect Menu\nquit\n");
  ASSERT_NE(port, 0) << ErrorText();
  Client gdb(port);
  ASSERT_TRUE(gdb.connected());
  std::string supported = gdb.Ask("qSupported:multiprocess+;swbreak+;xmlRegisters=i386");
  ExpectIn(supported, "qXfer:features:read+");
  ExpectIn(supported, "swbreak+");
  EXPECT_EQ(gdb.Ask("?"), "T05thread:1;");
  ExpectIn(gdb.Ask("qXfer:features:read:target.xml:0,fff"), "<architecture>i8086</architecture>");
  EXPECT_EQ(gdb.Ask("qAttached"), "1");
  // eip (register 8) is 0x10000 + IP: the entry stub at 0x4B.
  EXPECT_EQ(gdb.Ask("p8"), "4b000100");
  std::string registers = gdb.Ask("g");
  EXPECT_EQ(registers.size(), 16u * 8 + 8 * 20 + 8 * 8) << registers;
  EXPECT_EQ(registers.substr(8 * 8, 8), "4b000100");
  // The code at the entry stub: the call of the struct routine.
  EXPECT_EQ(gdb.Ask("m1004b,1"), "e8");
  // count (the first variable) holds 3 in the data segment's window.
  std::string err;
  auto job = jobgen::BuildJobFromSource("t.job", kSource, &err);
  ASSERT_TRUE(job) << err;
  char packet[64];
  std::snprintf(packet, sizeof packet, "m%x,2", job->debug.variables[0].address);
  EXPECT_EQ(gdb.Ask(packet), "0300");
  EXPECT_EQ(gdb.Ask("m30000,2"), "E01");  // no window there
  EXPECT_EQ(gdb.Ask("Z3,2af0,2"), "");     // read watches are not there
  EXPECT_EQ(gdb.Ask("vMustReplyEmpty"), "");
  // A breakpoint at Count's first statement, then continue.
  uint16_t count_entry = job->debug.routines[0].entry;
  std::snprintf(packet, sizeof packet, "Z0,%x,1", 0x10000 + count_entry + 3);
  EXPECT_EQ(gdb.Ask(packet), "OK");
  EXPECT_EQ(gdb.Ask("c"), "T05swbreak:;thread:1;");
  char eip[16];
  std::snprintf(eip, sizeof eip, "%02x%02x0100", (count_entry + 3) & 0xFF, (count_entry + 3) >> 8);
  EXPECT_EQ(gdb.Ask("p8"), eip);
  EXPECT_EQ(gdb.Ask("D"), "OK");
  EXPECT_EQ(WaitPdt(), 0) << ErrorText();
}

TEST_F(GdbSession, OnlyALoopbackAddressWithoutAllowRemote) {
  BuildJob(kSource);
  EXPECT_EQ(Run("quit\n", {"taskel.exe", "T.EXE"}, {"--gdb", "0.0.0.0:0"}), 2);
  ExpectIn(ErrorText(), "pdt: --gdb: 0.0.0.0 is not a loopback address; --allow-remote lets pdt listen there");
}

}  // namespace
}  // namespace terminal::testing
