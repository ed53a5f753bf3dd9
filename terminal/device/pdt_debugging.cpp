/*
 * Loads the debug files, then listens for gdb and makes the server the session's controller. Open
 * has to come before the other methods: it fills the lists they read, and without a gdb address
 * server_ stays null, which turns SetIdle and Ended into no-ops.
 */
#include "terminal/device/pdt_debugging.h"

namespace terminal {

std::string PdtDebugging::Open(const std::string& gdb_address, bool allow_remote,
                               const std::vector<std::string>& debug_files) {
  for (const std::string& path : debug_files) {
    std::string err;
    std::optional<DebugInfo> info = DebugInfo::Load(path, &err);
    if (!info) return "--debug-info: " + err;
    files_.push_back(std::move(*info));
    paths_.push_back(path);
  }
  if (gdb_address.empty()) return {};
  if (std::string error = connection_.Listen(gdb_address, allow_remote); !error.empty()) return error;
  server_ = std::make_unique<GdbServer>(connection_);
  session_.SetController(server_.get());
  return {};
}

std::string PdtDebugging::GdbCommandLine() const {
  std::string file = paths_.size() == 1 ? paths_.front() : "JOB.elf";
  std::string line = "pdt: waiting for gdb on " + connection_.address() + ": gdb -ex 'file " + file +
                     "' -ex 'target remote " + connection_.address() + "'";
  if (paths_.size() != 1) line += "  (JOB.elf: the file that jobgen --debug-info wrote for the job)";
  return line;
}

void PdtDebugging::SetIdle(std::function<void(const std::string&)> idle) {
  // The 5 depends on GdbCommandLine starting its line with that prefix.
  if (server_) server_->SetIdle(std::move(idle), GdbCommandLine().substr(5));  // without "pdt: "
}

void PdtDebugging::Ended(int status) {
  if (server_) server_->SessionEnded(status);
}

const DebugInfo* PdtDebugging::Current() const {
  // The code in memory decides: a file with functions or variables is held against as many bytes
  // as it covers, and the first match in the order given wins.
  for (const DebugInfo& info : files_) {
    if (!info.functions().empty() || !info.variables().empty()) {
      std::vector<uint8_t> code = session_.JobCode(info.code_size());
      if (info.Describes(code)) return &info;
    }
  }
  return nullptr;
}

}  // namespace terminal
