// Random sequences of record operations on a small data file on a host disk
// (with its journal), checked after every operation against a model of the
// file: the result, the file's bytes, and no journal left that would roll back.
//
// Input: byte 0 the number of records to start with, byte 1 bit 0 a last
// line without line feed; then operations of three bytes (kind, record
// number, text length) followed by the text's bytes, mapped to letters,
// digits, comma and space (with "\n" at the end when the length's top bit is
// set).
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/files/record_store.h"
#include "fuzz/memory_terminal.h"
#include "terminal/firmware/disk_journal.h"
#include "terminal/firmware/host_disk.h"
#include "testing/fixture_job_file.h"
#include "tools/jobgen/job_file.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kFile = "DATA.txt";

// The data file as records (each without its CR LF) and the text after the
// last line feed.
struct Model {
  std::vector<std::string> records;
  std::string tail;

  std::string Bytes() const {
    std::string bytes;
    for (const std::string& record : records) bytes += record + "\r\n";
    return bytes + tail;
  }
  size_t count() const { return records.size(); }
};

// One disk and one engine with a loaded job for the whole run.
struct Harness {
  fs::path root;
  fuzzing::QuietTerminal terminal;
  std::unique_ptr<terminal::HostDisk> disk;
  std::unique_ptr<terminal::Firmware> firmware;
  std::unique_ptr<engine::Engine> engine;
  std::string journal;

  Harness() {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    root = base / ("record-store-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(root);
    jobgen::JobDataBuilder data;
    data.AddNode(1, jobgen::NodeType::kMenu, "Menu");
    jobgen::Assembler code{jobgen::kProcedures};
    const std::vector<uint8_t> job = engine::testing::BuildFixtureJobFile("FUZZ.EXE", data, code);
    std::ofstream(root / "FUZZ.EXE", std::ios::binary).write(reinterpret_cast<const char*>(job.data()),
                                                               static_cast<std::streamsize>(job.size()));
    journal = (root / terminal::DiskJournal::NameFor(kFile)).string();
    disk = std::make_unique<terminal::HostDisk>(root, false);
    firmware = std::make_unique<terminal::Firmware>(terminal.firmware(*disk));
    engine = std::make_unique<engine::Engine>(*firmware);
    if (!engine->LoadJob("FUZZ.EXE")) std::abort();
  }
  ~Harness() {
    engine.reset();
    disk.reset();
    std::error_code error;
    fs::remove_all(root, error);
  }

  std::string File() const {
    std::ifstream in(root / kFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The operations of the current input, shown when a check fails.
  std::string trail;
  void Check(bool ok) const {
    if (!ok) Fail("the result or the file differs from the model");
    // A committed journal is kept, cleared, for the file's next change; one
    // that would still put something back means an operation did not end.
    if (terminal::DiskJournal::HoldsChange(journal)) Fail("a journal that would roll back stayed");
  }
  [[noreturn]] void Fail(const char* what) const {
    std::fprintf(stderr, "%s after:\n%s", what, trail.c_str());
    std::abort();
  }
};

std::string Text(const uint8_t* bytes, size_t length, bool line_feed) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789, AZ";
  std::string text;
  for (size_t i = 0; i < length; ++i) text.push_back(kAlphabet[bytes[i] % (sizeof kAlphabet - 1)]);
  if (line_feed) text.push_back('\n');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness harness;
  if (size < 2) return 0;
  Model model;
  for (int i = 0; i < data[0] % 40; ++i) model.records.push_back("r" + std::to_string(i) + ",x");
  if ((data[1] & 1) != 0) model.tail = "partial";
  {
    std::ofstream out(harness.root / kFile, std::ios::binary | std::ios::trunc);
    out << model.Bytes();
  }
  engine::Engine& engine = *harness.engine;
  harness.trail = "  " + std::to_string(model.count()) + " records" + (model.tail.empty() ? "" : " and a partial line") + "\n";
  size_t at = 2;
  // A few operations are enough to reach every state of a small file; more
  // would only slow the run.
  for (int operations = 0; operations < 24 && at + 3 <= size; ++operations) {
    uint8_t kind = data[at] % 7;
    uint32_t n = data[at + 1] % 48;
    size_t length = std::min<size_t>(data[at + 2] & 0x7F, size - at - 3);
    bool line_feed = (data[at + 2] & 0x80) != 0;
    std::string text = Text(data + at + 3, length, line_feed);
    at += 3 + length;
    // The record as stored, and whether the text is one the store takes.
    std::string stored = line_feed ? text.substr(0, text.size() - 1) : text;
    harness.trail += "  kind " + std::to_string(kind) + " n " + std::to_string(n) + " text \"" + text + "\"\n";
    bool usable = !text.empty();
    const size_t count = model.count();
    switch (kind) {
      case 0: {  // replace
        bool ok = usable && n >= 1 && n <= count;
        int result = engine::ReplaceRecord(engine, kFile, n, text);
        harness.Check((result != 0) == ok && (!ok || result == static_cast<int>(stored.size() + 2)));
        if (ok) model.records[n - 1] = stored;
        break;
      }
      case 1: {  // insert
        bool ok = usable && n >= 1 && n <= count + 1;
        int result = engine::InsertRecord(engine, kFile, n, text);
        harness.Check((result != 0) == ok);
        if (ok) model.records.insert(model.records.begin() + (n - 1), stored);
        break;
      }
      case 2: {  // append: a last line without line feed is closed first
        int result = engine::AppendRecord(engine, kFile, text);
        harness.Check((result != 0) == usable);
        if (usable) {
          if (!model.tail.empty()) model.records.push_back(model.tail);
          model.tail.clear();
          model.records.push_back(stored);
        }
        break;
      }
      case 3: {  // delete
        bool ok = n >= 1 && n <= count;
        harness.Check((engine::DeleteRecord(engine, kFile, n) == 1) == ok);
        if (ok) model.records.erase(model.records.begin() + (n - 1));
        break;
      }
      case 4: {  // delete from n to the end
        bool ok = n >= 1 && n <= count + 1;
        harness.Check((engine::DeleteRecordsFrom(engine, kFile, n) == 1) == ok);
        if (ok) {
          model.records.resize(n - 1);
          model.tail.clear();
        }
        break;
      }
      case 5: {  // delete the last record, and the text after it
        harness.Check(engine::DeleteLastRecord(engine, kFile) == 1);
        if (count > 0) {
          model.records.pop_back();
          model.tail.clear();
        }
        break;
      }
      case 6: {  // read back
        bool ok = n >= 1 && n <= count;
        uint16_t result = engine::ReadRecord(engine, kFile, n, false);
        harness.Check((result != 0) == ok);
        if (ok) harness.Check(engine::RecordBufferText(engine) == model.records[n - 1] + "\n");
        break;
      }
    }
    harness.Check(harness.File() == model.Bytes());
  }
  return 0;
}
