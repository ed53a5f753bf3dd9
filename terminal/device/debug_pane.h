// The terminal UI's debug pane, as lines of text: where the job is (its
// node and the last link taken with its reason), the node values, the job
// variables by name (from the job's debug file), the registers, and the
// listing around CS:IP with its procedure and source line. It draws
// nothing itself; the terminal UI shows the lines and takes the pane's
// keys, and a test can read them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "terminal/device/debug_info.h"
#include "terminal/device/debug_session.h"

namespace terminal {

class DebugPane {
 public:
  // `info` gives the debug file of the job that runs now, or nullptr.
  DebugPane(DebugSession& session, std::function<const DebugInfo*()> info)
      : session_(session), info_(std::move(info)) {}

  // The pane's lines; `state` says whether and why the processor stands still.
  std::vector<std::string> Lines(const std::string& state, size_t width);
  // The line of the job's source, or empty when the source cannot be read.
  std::string SourceLine(const DebugInfo& info, int line);
  // The node id of a node name of the running job, or 0.
  int NodeByName(const std::string& name) const;
  // What a stop shows as its state.
  static std::string Describe(const DebugEvent& event, DebugSession& session);

 private:
  std::vector<std::string> Listing(const DebugInfo* info);

  DebugSession& session_;
  std::function<const DebugInfo*()> info_;
  std::map<std::string, std::vector<std::string>> sources_;  // by path, read once
};

}  // namespace terminal
