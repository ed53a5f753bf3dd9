// jobgen SOURCE -o FILE: builds a job file from its source.
// jobgen --check FILE...: verifies job files and prints their listings.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/jobgen/debug_info_writer.h"
#include "tools/jobgen/decompiler.h"
#include "tools/jobgen/function_list.h"
#include "tools/jobgen/job_builder.h"
#include "tools/jobgen/job_check.h"
#include "tools/jobgen/job_file.h"
#include "tools/jobgen/job_lint.h"

namespace {

constexpr char kUsage[] =
    "usage: jobgen SOURCE -o FILE    build a job file from its source\n"
    "       jobgen SOURCE -o FILE --debug-info DEBUG\n"
    "                                also write DEBUG, an ELF file for gdb (file DEBUG): the\n"
    "                                procedures, variables and source lines of the job\n"
    "       jobgen --check FILE...   verify job files and print their listings\n"
    "       jobgen --lint SOURCE [OTHER...]\n"
    "                                what the engine would trip over in SOURCE; the sources of the\n"
    "                                jobs it starts or is started by may follow\n"
    "       jobgen --functions       the lib functions that procedures call, as FORMAT.md lists them\n"
    "       jobgen --decompile FILE -o SOURCE\n"
    "                                a source from which jobgen builds FILE again, byte for byte\n";

// Opens in binary mode so that job files arrive byte for byte, without newline translation. An
// empty file is a success with empty content; after a failure the content must not be used.
bool ReadFile(const std::string& path, std::string* content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  content->assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

// Writes `bytes` beside `path` and renames, so that a failed write leaves no
// half file that the build would take for up to date.
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The temporary file lies in the same directory as the target, which keeps the rename within one
  // file system.
  std::string temporary = path + ".tmp";
  {
    // The scope closes the stream, and so flushes it, before the file is renamed.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) {
      std::fprintf(stderr, "jobgen: cannot write %s\n", temporary.c_str());
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "jobgen: cannot write %s\n", path.c_str());
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// The debug file of a built job: its code and data blocks from the job file.
bool WriteDebugInfo(const jobgen::BuiltJob& job, const std::string& path) {
  std::string err;
  // Parses the bytes just built rather than taking the blocks from the builder, so the debug file
  // describes the code and data as they stand in the job file.
  std::optional<jobgen::JobFileParts> parts = jobgen::ParseJobFile(job.bytes, &err);
  if (!parts) {
    std::fprintf(stderr, "jobgen: %s\n", err.c_str());
    return false;
  }
  std::error_code error;
  // With an error code argument, a failed lookup yields an empty path instead of an exception, and
  // the debug file is then written with an empty directory.
  std::string directory = std::filesystem::current_path(error).string();
  return WriteWhole(path, jobgen::WriteDebugFile(job.debug, parts->code, parts->data, directory));
}

// Returns the exit status. An empty debug_path means that no debug file is wanted.
int Build(const std::string& source_path, const std::string& output_path, const std::string& debug_path = "") {
  std::string source;
  if (!ReadFile(source_path, &source)) {
    std::fprintf(stderr, "jobgen: cannot read %s\n", source_path.c_str());
    return 1;
  }
  std::string err;
  std::optional<jobgen::BuiltJob> job = jobgen::BuildJobFromSource(source_path, source, &err);
  if (!job) {
    // The builder's message is printed as it comes, with no prefix or newline added.
    std::fputs(err.c_str(), stderr);
    return 1;
  }
  if (!WriteWhole(output_path, job->bytes)) return 1;
  // The job file is already in place here, so a failure of the debug file gives status 1 but
  // leaves the new job file behind.
  if (!debug_path.empty() && !WriteDebugInfo(*job, debug_path)) return 1;
  return 0;
}

// A job file starts with "MZ"; a source starts, after blanks and comments,
// with its job block.
bool LooksLikeJobSource(const std::string& content) {
  size_t at = 0;
  for (;;) {
    // Each round skips blanks and then one comment line. For "# x\njob demo" the first round stops
    // at '#', moves to the newline at 3, and the second finds 'j' at 4. A comment with no newline
    // after it sets the position to npos, which ends the loop on the next round.
    at = content.find_first_not_of(" \t\r\n", at);
    if (at == std::string::npos || content[at] != '#') break;
    at = content.find('\n', at);
  }
  // The blank is part of the match, so a word that merely begins with "job" does not count.
  return at != std::string::npos && content.compare(at, 4, "job ") == 0;
}

// Goes through all paths even after a failure, and status remembers that one occurred.
int Check(const std::vector<std::string>& paths) {
  int status = 0;
  for (const std::string& path : paths) {
    std::string content;
    if (!ReadFile(path, &content)) {
      std::fprintf(stderr, "jobgen: cannot read %s\n", path.c_str());
      status = 1;
      continue;
    }
    // Caught before the check so that a source given by mistake gets advice on building it, not
    // complaints about its format.
    if (LooksLikeJobSource(content)) {
      std::fprintf(stderr, "jobgen: %s looks like a job source, not a job file; build it with jobgen %s -o FILE\n",
                   path.c_str(), path.c_str());
      status = 1;
      continue;
    }
    std::vector<uint8_t> bytes(content.begin(), content.end());
    jobgen::CheckReport report = jobgen::CheckJobFile(bytes);
    // Without a slash, find_last_of gives npos, and adding 1 wraps to 0, so the whole path is the
    // name; "jobs/a.exe" gives "a.exe".
    std::string name = path.substr(path.find_last_of('/') + 1);
    // The listing is printed even when there are problems, which go to stderr.
    std::cout << "== " << name << " ==\n" << report.listing;
    for (const std::string& problem : report.problems) std::cerr << path << ": " << problem << "\n";
    if (!report.problems.empty()) status = 1;
  }
  return status;
}

// Needs at least one path, which main ensures, since the first is the source to examine and the
// others are its context. Unlike Check, it stops at the first unreadable file, before any linting.
int Lint(const std::vector<std::string>& paths) {
  std::vector<jobgen::LintSource> sources;
  for (const std::string& path : paths) {
    jobgen::LintSource source{path, {}};
    if (!ReadFile(path, &source.text)) {
      std::fprintf(stderr, "jobgen: cannot read %s\n", path.c_str());
      return 1;
    }
    sources.push_back(std::move(source));
  }
  jobgen::LintResult result =
      jobgen::LintJob(sources.front(), std::vector<jobgen::LintSource>(sources.begin() + 1, sources.end()));
  // An error means that the lint gave no usable result, so it is printed alone, without findings.
  if (!result.error.empty()) {
    std::fputs(result.error.c_str(), stderr);
    return 1;
  }
  for (const std::string& finding : result.findings) std::fputs(finding.c_str(), stderr);
  // Any finding gives status 1, so a build script can stop on it.
  return result.findings.empty() ? 0 : 1;
}

// A source from which jobgen builds the job file again; what --check
// refuses gets its messages, and nothing is written.
int Decompile(const std::string& path, const std::string& output_path) {
  std::string content;
  if (!ReadFile(path, &content)) {
    std::fprintf(stderr, "jobgen: cannot read %s\n", path.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes(content.begin(), content.end());
  jobgen::Decompiled decompiled = jobgen::DecompileJob(bytes, path.substr(path.find_last_of('/') + 1));
  for (const std::string& problem : decompiled.problems) std::cerr << path << ": " << problem << "\n";
  // Returns before the write, so an existing output file stays as it was when the job is refused.
  if (!decompiled.problems.empty()) return 1;
  return WriteWhole(output_path, std::vector<uint8_t>(decompiled.source.begin(), decompiled.source.end())) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The modes named by an option are tested before the build forms, which look only at the number
  // of arguments and the place of -o and would otherwise take `--check -o FILE` for a build.
  if (!args.empty() && args[0] == "--check") {
    if (args.size() < 2) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return Check(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  if (args.size() == 1 && args[0] == "--functions") {
    std::fputs(jobgen::LibFunctionList().c_str(), stdout);
    return 0;
  }
  if (!args.empty() && args[0] == "--lint") {
    if (args.size() < 2) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return Lint(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  if (args.size() == 4 && args[0] == "--decompile" && args[2] == "-o") return Decompile(args[1], args[3]);
  if (args.size() == 5 && args[1] == "-o" && args[3] == "--debug-info") return Build(args[0], args[2], args[4]);
  if (args.size() == 3 && args[1] == "-o") return Build(args[0], args[2]);
  // The output may also come first: `-o FILE SOURCE` has the source as its last argument.
  if (args.size() == 3 && args[0] == "-o") return Build(args[2], args[1]);
  std::fputs(kUsage, stderr);
  return 2;
}
