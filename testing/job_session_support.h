// End-to-end tests of the shop's job files: the built jobs installed on a
// temporary pdt disk (with the main menu, under the names it starts),
// sessions that begin at the main menu, tables of cases that the jobs share,
// and helpers for what the jobs leave on the disk.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/pdt_test_support.h"

namespace terminal::testing {

class JobSession : public PdtSession {
 protected:
  // Copies BUILD/jobs/FILE onto the disk as `as` (FILE when empty); false,
  // with a test failure, when it has not been built.
  bool Install(const std::string& file, const std::string& as = "") {
    const char* build = std::getenv("TASKEL_BUILD_DIR");
    if (build == nullptr) return false;
    std::filesystem::path job = std::filesystem::path(build) / "jobs" / file;
    EXPECT_TRUE(std::filesystem::exists(job)) << file << " has not been built";
    if (!std::filesystem::exists(job)) return false;
    std::filesystem::copy_file(job, disk_ / (as.empty() ? file : as),
                               std::filesystem::copy_options::overwrite_existing);
    return true;
  }
  // Installs the given jobs (each as its own name, or as "FILE=NAME");
  // skips the test when no build directory is known.
  void InstallOnly(const std::vector<std::string>& jobs) {
    if (std::getenv("TASKEL_BUILD_DIR") == nullptr) GTEST_SKIP() << "TASKEL_BUILD_DIR is not set";
    for (const std::string& job : jobs) {
      size_t equals = job.find('=');
      ASSERT_TRUE(equals == std::string::npos ? Install(job) : Install(job.substr(0, equals), job.substr(equals + 1)));
    }
  }
  // Installs the main menu and the given jobs.
  void InstallJobs(std::vector<std::string> jobs) {
    jobs.insert(jobs.begin(), "HL_HHT.EXE");
    InstallOnly(jobs);
  }

  // The main menu's top row, as a script waits for it once a job has ended.
  static constexpr const char* kMenu = "expect row 0 -----MAIN  MENU-----\n";
  // The trace's run of the main menu when a job goes back to it.
  static constexpr const char* kBackToMenu = "run taskel.exe HL_HHT.EXE /sn:Collect ";
  // The trace's runs of a session that starts `job` ("HL_HHT2.EXE /sn:Start")
  // from the main menu and goes back to it.
  static std::vector<std::string> TripTo(const std::string& job) {
    return {"run taskel.exe HL_HHT.EXE /sn:Collect", "run taskel.exe " + job + " ", kBackToMenu};
  }

  // Runs the script from the main menu (the node every job returns to).
  int RunFromMenu(const std::string& script) { return Run(script, {"taskel.exe", "HL_HHT.EXE", "/sn:Collect"}); }
  // Runs the script from the main menu, then waits for the main menu again
  // and quits: the script must lead back to it.
  int RunToMenu(const std::string& script) { return RunFromMenu(script + kMenu + "quit\n"); }

  std::string File(const std::string& name) { return Read(disk_ / name); }
  bool Exists(const std::string& name) { return std::filesystem::exists(disk_ / name); }

  static size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }
  // The trace's program runs, in order ("run taskel.exe HL_HHT4.EXE /sn:Start ").
  std::vector<std::string> Runs() {
    std::vector<std::string> runs;
    std::string trace = TraceText();
    for (size_t at = trace.find("run "); at != std::string::npos; at = trace.find("\nrun ", at + 1)) {
      if (at > 0) ++at;
      runs.push_back(trace.substr(at, trace.find('\n', at) - at));
    }
    return runs;
  }
  // Every dumped screen as its rows, without the frame.
  std::vector<std::vector<std::string>> AllScreens() {
    std::vector<std::vector<std::string>> screens;
    std::string text = Screens();
    size_t at = 0;
    for (std::string line; at < text.size(); at = text.find('\n', at) + 1) {
      line = text.substr(at, text.find('\n', at) - at);
      if (line.rfind("== ", 0) == 0) {
        screens.emplace_back();
      } else if (!line.empty() && line.front() == '|' && !screens.empty()) {
        screens.back().push_back(line.substr(1, line.size() - 2));
      }
      if (text.find('\n', at) == std::string::npos) break;
    }
    return screens;
  }
  // True when some dumped screen shows these rows (blank-padded), from its top.
  bool Shown(const std::vector<std::string>& rows) {
    for (const auto& screen : AllScreens()) {
      bool same = screen.size() >= rows.size();
      for (size_t i = 0; same && i < rows.size(); ++i) same = screen[i] == Pad(rows[i]);
      if (same) return true;
    }
    return false;
  }

  // A case of the menu a job opens with when its data file holds earlier
  // work: that file before (nullopt: none), the script from the job's key
  // to its end, and the file after.
  struct FileMenuCase {
    const char* name;
    std::optional<std::string> before;
    std::string script;
    std::string after;
  };
  // Runs each case from the main menu, the job started with `key`: `file`
  // afterwards, and the job gone back to the main menu.
  void RunFileMenuCases(const std::string& key, const std::string& file, const std::vector<FileMenuCase>& cases) {
    for (const FileMenuCase& c : cases) {
      SCOPED_TRACE(c.name);
      if (c.before) {
        Write(file, *c.before);
      } else {
        std::filesystem::remove(disk_ / file);
      }
      EXPECT_EQ(RunToMenu("key " + key + "\n" + c.script), 0) << ErrorText();
      EXPECT_EQ(File(file), c.after);
      std::vector<std::string> runs = Runs();
      ASSERT_FALSE(runs.empty());
      EXPECT_EQ(runs.back(), kBackToMenu);
    }
  }

  // A way through a counting job that ends at its barcode entry: the keys,
  // and the job's data file and "SEL.txt" afterwards ("" for none).
  struct MarkingCase {
    const char* name;
    std::string keys;
    std::string file;
    std::string sel;
  };
  // Runs each case from the main menu, `start` the keys into the job before
  // the case's, with `file` as `before` (nullopt: none) and no "SEL.txt";
  // back at the main menu through F4.
  void RunMarkingCases(const std::string& start, const std::string& file, const std::optional<std::string>& before,
                       const std::vector<MarkingCase>& cases) {
    for (const MarkingCase& c : cases) {
      SCOPED_TRACE(c.name);
      if (before) {
        Write(file, *before);
      } else {
        std::filesystem::remove(disk_ / file);
      }
      std::filesystem::remove(disk_ / "SEL.txt");
      EXPECT_EQ(RunToMenu(start + c.keys + "expect row 1 >\nkey F4\n"), 0) << ErrorText();
      EXPECT_EQ(File(file), c.file);
      EXPECT_EQ(Exists("SEL.txt") ? File("SEL.txt") : "", c.sel);
    }
  }

  // Runs `lookup-index build DATA -o INDEX` or `lookup-index check DATA
  // INDEX` on the disk's files; its exit status, what it wrote in index.txt.
  int LookupIndex(const std::string& command, const std::string& data, const std::string& index) {
    std::string line = std::string(std::getenv("TASKEL_BUILD_DIR")) + "/bin/lookup-index " + command + " '" +
                       (disk_ / data).string() + "' " + (command == "build" ? "-o '" : "'") + (disk_ / index).string() +
                       "' >'" + (disk_ / "index.txt").string() + "' 2>&1";
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

}  // namespace terminal::testing
