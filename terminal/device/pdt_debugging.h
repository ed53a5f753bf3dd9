// pdt's debugging put together from its command line: the debug session,
// the gdb server (--gdb, --allow-remote) and the jobs' debug files
// (--debug-info), for pdt_main to wire into the session and the UI.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "terminal/device/debug_info.h"
#include "terminal/device/debug_session.h"
#include "terminal/device/gdb_connection.h"
#include "terminal/device/gdb_server.h"

namespace terminal {

class PdtDebugging {
 public:
  // Reads the debug files and listens for gdb. Empty when ready, else the
  // usage error.
  std::string Open(const std::string& gdb_address, bool allow_remote, const std::vector<std::string>& debug_files);

  DebugSession& session() { return session_; }
  bool gdb() const { return server_ != nullptr; }
  // The line that tells the operator how to start gdb.
  std::string GdbCommandLine() const;
  // While pdt waits for gdb or for its next packet: a notice of that (the
  // terminal UI shows it and looks for Ctrl-C).
  void SetIdle(std::function<void(const std::string&)> idle);
  // The session ended with `status`.
  void Ended(int status);

  // The debug file that describes the job running now, or nullptr.
  const DebugInfo* Current() const;
  // Every debug file given (--debug-info).
  const std::vector<DebugInfo>& files() const { return files_; }

 private:
  DebugSession session_;
  GdbConnection connection_;
  std::unique_ptr<GdbServer> server_;
  std::vector<std::string> paths_;
  std::vector<DebugInfo> files_;
};

}  // namespace terminal
