// The record store on a disk whose system calls fail, one at a time, at
// each call an operation makes in turn: what the operation returns is what
// the file holds after a restart, the change when it reported one, the file
// as it was when it reported a failure. With every call failing from one on
// (a disk gone for good) the file is whole either way, and changed when the
// operation said so.
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/c_streams.h"
#include "engine/files/field_access.h"
#include "engine/files/record_store.h"
#include "testing/disk_faults.h"
#include "testing/record_test_support.h"

namespace engine::testing {
namespace {

constexpr const char* kFile = "ORDER.txt";

struct Operation {
  const char* name;
  bool file_exists;
  // True when the operation reported its change done.
  std::function<bool(Engine&)> run;
};

const Operation kOperations[] = {
    {"ReplaceRecord, longer", true, [](Engine& e) { return ReplaceRecord(e, kFile, 2, "5000000000029,12345") > 0; }},
    {"ReplaceRecord, shorter", true, [](Engine& e) { return ReplaceRecord(e, kFile, 2, "2,1") > 0; }},
    {"ReplaceField", true, [](Engine& e) { return ReplaceField(e, kFile, 2, 2, ',', "123") > 0; }},
    {"InsertRecord", true, [](Engine& e) { return InsertRecord(e, kFile, 2, "new,1") > 0; }},
    {"AppendRecord", true, [](Engine& e) { return AppendRecord(e, kFile, "new,1") > 0; }},
    {"AppendRecord to a new file", false, [](Engine& e) { return AppendRecord(e, kFile, "new,1") > 0; }},
    {"DeleteRecord", true, [](Engine& e) { return DeleteRecord(e, kFile, 2) == 1; }},
    {"DeleteRecordsFrom", true, [](Engine& e) { return DeleteRecordsFrom(e, kFile, 2) == 1; }},
    {"DeleteLastRecord", true, [](Engine& e) { return DeleteLastRecord(e, kFile) == 1; }},
    {"fopen w, fputs, fclose", true,
     [](Engine& e) {
       CStreams& streams = e.c_runtime().streams();
       uint16_t stream = streams.Open(kFile, "w");
       if (stream == 0) return false;
       const std::string text = "only,1\n";
       bool written = streams.PutBytes(stream, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
       return streams.Close(stream) == 0 && written;
     }},
};

class RecordStoreFaultTest : public RecordJobTest {
 protected:
  void SetUp() override {
    FixtureJob job = StandardJob();
    job.data.Struct().flags = 0;  // no log: its writes would take part
    terminal_.dir().WriteFile(job.file_name, job.Build());
    ASSERT_TRUE(engine_.LoadJob(job.file_name));
  }
  std::optional<std::string> Run(const Operation& op, terminal::HostCalls::Faults* faults, bool& told_done) {
    std::filesystem::remove(terminal_.dir().path() / kFile);
    if (op.file_exists) WriteFile(kFile, kBefore);
    terminal_.keys.assign(4, 'x');  // for a "File not found!" screen
    terminal_.disk().calls().SetFaults(faults);
    told_done = op.run(engine_);
    terminal_.disk().calls().SetFaults(nullptr);
    // The next start of the disk.
    { terminal::HostDisk restarted(terminal_.dir().path()); }
    return terminal::testing::HostFileBytes((terminal_.dir().path() / kFile).string());
  }

  const std::string kBefore = Lines({"5000000000012,1", "5000000000029,2", "5000000000036,3"});
};

TEST_F(RecordStoreFaultTest, WhatAnOperationReportsIsWhatTheFileHolds) {
  for (const Operation& op : kOperations) {
    bool done = false;
    const std::optional<std::string> after = Run(op, nullptr, done);
    ASSERT_TRUE(done) << op.name;
    const std::optional<std::string> before = op.file_exists ? std::optional<std::string>(kBefore) : std::nullopt;
    ASSERT_NE(after, before) << op.name;
    for (bool sticky : {false, true}) {
      int failures = 0;
      for (int at = 1;; ++at) {
        SCOPED_TRACE(std::string(op.name) + (sticky ? ", every call from " : ", call ") + std::to_string(at));
        terminal::testing::FailAt faults(at, sticky);
        std::optional<std::string> file = Run(op, &faults, done);
        if (!faults.hit()) {
          EXPECT_TRUE(done);
          EXPECT_EQ(file, after);
          break;
        }
        failures += !done;
        if (done) {
          EXPECT_EQ(file, after) << "reported done";
        } else if (!sticky) {
          EXPECT_EQ(file, before) << "reported failed";
        } else {
          EXPECT_TRUE(file == before || file == after) << "the file is neither as it was nor as changed";
        }
      }
      EXPECT_GT(failures, 3) << op.name;
    }
  }
}

}  // namespace
}  // namespace engine::testing
