// pdt --gdb: a gdb remote-protocol server for the job's processor. It is
// the debug session's controller: pdt stops before the first instruction of
// job code and waits for gdb to connect; from then on gdb decides when the
// processor runs. Packets are looked up in one table (kCommands in
// gdb_server.cpp): ?, g, G, p, P, m, M, c, s, C, S, vCont, Z0/z0 and Z1/z1
// (breakpoints), Z2/z2 (write watches), qSupported, qXfer:features:read,
// qAttached, qC, qfThreadInfo, D (detach: the session goes on without
// stops), k and vKill (end the session). Everything else gets the empty
// answer that tells gdb it is not there.
//
// Each later job of the session stops before its first instruction too,
// with a console line to gdb naming it: its debug file is another.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "terminal/device/debug_session.h"
#include "terminal/device/gdb_connection.h"

namespace terminal {

class GdbServer : public DebugController {
 public:
  // `connection` listens already and must outlive the server.
  explicit GdbServer(GdbConnection& connection) : connection_(connection) {}

  // Called while pdt waits for gdb or for its next packet, with a notice
  // of what it waits for (the terminal UI shows it and looks for Ctrl-C);
  // it may throw SessionEnd. `waiting` is the notice while gdb has not
  // connected yet.
  void SetIdle(std::function<void(const std::string&)> idle, std::string waiting) {
    idle_ = std::move(idle);
    waiting_ = std::move(waiting);
  }
  // The session has ended with `status`: gdb hears that the program exited.
  void SessionEnded(int status);

  Resume Stopped(DebugSession& session, const DebugEvent& event) override;
  bool InterruptWanted(DebugSession& session) override;
  bool StopAtEntry(DebugSession& session) override;

  // One command packet, answered; exposed for the table's handlers.
  struct Context;

 private:
  Resume Serve(DebugSession& session);
  std::string StopReply(const DebugEvent& event) const;

  GdbConnection& connection_;
  std::function<void(const std::string&)> idle_;
  std::string waiting_;
  bool ever_connected_ = false;
  bool detached_ = false;
  std::string last_reply_ = "S05";
};

}  // namespace terminal
