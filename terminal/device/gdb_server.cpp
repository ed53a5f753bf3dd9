/*
 * Speaks gdb's remote protocol for a debug session. Stopped turns each event into a stop reply,
 * waits for gdb the first time or sends it the reply later on, and hands over to Serve. Serve
 * reads packets, finds a handler by prefix and sends its reply, until a handler asks for the
 * processor to go on or the session to end. Handlers share a Context built for one packet;
 * breakpoints and watches go to the session. Once detached_ is set it stays set, and a later stop
 * returns kDetach at once.
 */
#include "terminal/device/gdb_server.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "engine/core/engine.h"
#include "terminal/device/device.h"
#include "terminal/device/gdb_machine.h"
#include "terminal/firmware/debug_address_map.h"

namespace terminal {
namespace {

// Signal numbers as gdb knows them; StopReply prints them as two hex digits after the T.
constexpr int kSigInt = 2, kSigIll = 4, kSigTrap = 5;

// Sixteen digits fill 64 bits, so the length limit keeps the shift from losing any. "1f" gives 1,
// then 1 << 4 | 15 = 31.
std::optional<uint64_t> Hex(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  uint64_t value = 0;
  for (char ch : text) {
    int digit = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return value;
}

// "ADDR,LENGTH" with more after it kept in *rest.
bool AddressAndLength(std::string_view text, uint64_t* address, uint64_t* length, std::string_view* rest = nullptr) {
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  // The length ends at a colon (M packets put data there) or a semicolon. In "1000,2:abcd" the
  // comma is at 4 and the end at 6, so one digit is the length and "abcd" is the rest.
  size_t end = text.find_first_of(":;", comma);
  std::optional<uint64_t> a = Hex(text.substr(0, comma));
  std::optional<uint64_t> l = Hex(text.substr(comma + 1, end == std::string_view::npos ? end : end - comma - 1));
  if (!a || !l) return false;
  *address = *a;
  *length = *l;
  if (rest != nullptr) *rest = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return true;
}

}  // namespace

// What a handler sees of one packet.
struct GdbServer::Context {
  DebugSession& session;
  GdbMachine machine;
  // A view into the string Serve received, valid only while that packet is handled.
  std::string_view packet;
  // Left empty, it goes out as the empty answer, which gdb reads as "not supported".
  std::string reply;
  std::optional<Resume> resume;  // set by the commands that let the processor go on
  bool kill = false;
};

namespace {

using Handler = void (*)(GdbServer::Context&, std::string_view args, const std::string& last_stop);

struct Command {
  std::string_view prefix;  // the packet starts with it; the rest are the arguments
  Handler handler;
};

// PacketSize is hex, as numbers in this protocol are. swbreak+ announces the "swbreak:" that
// StopReply puts into breakpoint stops.
void Supported(GdbServer::Context& c, std::string_view, const std::string&) {
  c.reply = "PacketSize=4000;qXfer:features:read+;swbreak+;hwbreak+;vContSupported+";
}

// Hands out the target description in pieces: "m" means more follows, "l" marks the last piece.
// gdb asks again with a higher offset until it sees "l".
void Features(GdbServer::Context& c, std::string_view args, const std::string&) {
  // "target.xml:OFFSET,LENGTH"
  constexpr std::string_view kAnnex = "target.xml:";
  uint64_t offset = 0, length = 0;
  if (args.substr(0, kAnnex.size()) != kAnnex || !AddressAndLength(args.substr(kAnnex.size()), &offset, &length)) {
    c.reply = "E00";
    return;
  }
  const std::string& xml = GdbMachine::TargetDescription();
  // Must come before substr, which throws for an offset beyond the end. The bare "l" tells gdb
  // that nothing is left.
  if (offset >= xml.size()) {
    c.reply = "l";
    return;
  }
  std::string chunk = xml.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
  c.reply = (offset + chunk.size() >= xml.size() ? "l" : "m") + chunk;
}

void Reply(GdbServer::Context& c, std::string text) { c.reply = std::move(text); }

// Repeats the stored stop reply, so asking again neither moves the processor nor changes anything.
void Halted(GdbServer::Context& c, std::string_view, const std::string& last_stop) { c.reply = last_stop; }

void ReadRegisters(GdbServer::Context& c, std::string_view, const std::string&) { c.reply = c.machine.AllRegisters(); }

void WriteRegisters(GdbServer::Context& c, std::string_view args, const std::string&) {
  c.reply = c.machine.SetAllRegisters(args) ? "OK" : "E01";
}

// The register number is hex: "p10" asks for register 16, not 10.
void ReadRegister(GdbServer::Context& c, std::string_view args, const std::string&) {
  std::optional<uint64_t> number = Hex(args);
  std::optional<std::string> value = number ? c.machine.Register(static_cast<int>(*number)) : std::nullopt;
  c.reply = value ? *value : "E01";
}

void WriteRegister(GdbServer::Context& c, std::string_view args, const std::string&) {
  size_t equals = args.find('=');
  // Without an equals sign number stays empty, and the && below then skips the substr and the
  // write.
  std::optional<uint64_t> number = equals == std::string_view::npos ? std::nullopt : Hex(args.substr(0, equals));
  c.reply = number && c.machine.SetRegister(static_cast<int>(*number), args.substr(equals + 1)) ? "OK" : "E01";
}

void ReadMemory(GdbServer::Context& c, std::string_view args, const std::string&) {
  uint64_t address = 0, length = 0;
  // Each byte becomes two hex digits, so 0x800 bytes make 0x1000 characters, well within the
  // announced PacketSize of 0x4000.
  if (!AddressAndLength(args, &address, &length) || length > 0x800) {
    c.reply = "E01";
    return;
  }
  std::string bytes;
  for (uint64_t i = 0; i < length; ++i) {
    std::optional<uint8_t> byte = c.machine.ReadByte(address + i);
    // A read that runs into an unreadable byte answers with the bytes before it; gdb accepts a
    // short answer. It is an error only if the first byte already fails.
    if (!byte) break;
    bytes.push_back(static_cast<char>(*byte));
  }
  c.reply = bytes.empty() && length > 0 ? "E01" : HexBytes(bytes);
}

void WriteMemory(GdbServer::Context& c, std::string_view args, const std::string&) {
  uint64_t address = 0, length = 0;
  std::string_view data;
  std::optional<std::string> bytes;
  // The order matters: AddressAndLength fills data before BytesOfHex decodes it, and the size
  // check keeps the loop's index within bytes.
  if (!AddressAndLength(args, &address, &length, &data) || !(bytes = BytesOfHex(data)) || bytes->size() != length) {
    c.reply = "E01";
    return;
  }
  for (uint64_t i = 0; i < length; ++i) {
    // Stops at the first refused byte; those before it are already written.
    if (!c.machine.WriteByte(address + i, static_cast<uint8_t>((*bytes)[static_cast<size_t>(i)]))) {
      c.reply = "E01";
      return;
    }
  }
  c.reply = "OK";
}

// Z and z: 0 and 1 breakpoints, 2 write watches; read and access watches
// are not there.
void Point(GdbServer::Context& c, std::string_view args, bool insert) {
  uint64_t address = 0, kind = 0;
  // args is "TYPE,ADDR,KIND", so the address starts at index 2. In "0,1004b,1" the type is 0, the
  // address 0x1004b and the kind 1.
  if (args.size() < 2 || args[1] != ',' || !AddressAndLength(args.substr(2), &address, &kind)) {
    c.reply = "E01";
    return;
  }
  std::optional<DebugPlace> place = PlaceOfDebugAddress(address);
  // Types 0 and 1 make the same session calls, so z1 also clears what Z0 set. Their kind is not
  // used.
  if (args[0] == '0' || args[0] == '1') {
    if (!place || place->window != DebugPlace::Window::kCode) {
      c.reply = "E01";
      return;
    }
    if (insert) {
      c.session.SetBreakpoint(static_cast<uint16_t>(place->offset));
    } else {
      c.session.ClearBreakpoint(static_cast<uint16_t>(place->offset));
    }
    c.reply = "OK";
  } else if (args[0] == '2') {
    // For a watch, kind is the number of bytes watched, from 1 to 0x400. Types other than 0, 1 and
    // 2 match no branch and leave the reply empty.
    if (!place || place->window != DebugPlace::Window::kData || kind == 0 || kind > 0x400) {
      c.reply = "E01";
      return;
    }
    bool done = insert ? c.session.AddWatch(static_cast<uint16_t>(place->offset), static_cast<uint16_t>(kind))
                       : c.session.RemoveWatch(static_cast<uint16_t>(place->offset), static_cast<uint16_t>(kind));
    c.reply = done ? "OK" : "E01";
  }
}
void Insert(GdbServer::Context& c, std::string_view args, const std::string&) { Point(c, args, true); }
void Remove(GdbServer::Context& c, std::string_view args, const std::string&) { Point(c, args, false); }

// c, s, C, S [;ADDR]: an address given is where the processor goes on.
void Resume(GdbServer::Context& c, std::string_view args, DebugController::Resume how) {
  size_t semicolon = args.find(';');
  // C and S carry a signal number first: "C05;1004b" gives "1004b", and "C05" gives no address.
  // The signal itself is not used.
  std::string_view address = c.packet[0] == 'C' || c.packet[0] == 'S'
                                 ? (semicolon == std::string_view::npos ? std::string_view() : args.substr(semicolon + 1))
                                 : args;
  if (!address.empty()) {
    std::optional<uint64_t> pc = Hex(address);
    std::string hex;
    // SetRegister takes hex in the target's byte order, lowest byte first: 0x1004b becomes
    // "4b000100".
    for (int i = 0; pc && i < 4; ++i) {
      char byte[3];
      std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>((*pc >> (8 * i)) & 0xFF));
      hex += byte;
    }
    if (!pc || !c.machine.SetRegister(GdbMachine::kEip, hex)) {
      c.reply = "E01";
      return;
    }
  }
  // Set only after the address was accepted; on E01 the processor stays stopped and Serve sends
  // the error.
  c.resume = how;
}
void Continue(GdbServer::Context& c, std::string_view args, const std::string&) {
  Resume(c, args, DebugController::Resume::kContinue);
}
void Step(GdbServer::Context& c, std::string_view args, const std::string&) {
  Resume(c, args, DebugController::Resume::kStep);
}

// vCont;ACTION[:THREAD]...: one thread, so the first action decides.
void ContinueActions(GdbServer::Context& c, std::string_view args, const std::string&) {
  if (args == "?") {
    c.reply = "vCont;c;C;s;S";
    return;
  }
  // The action letter follows the semicolon: in ";s:1;c" it is args[1], here s. Signal numbers
  // after C or S are ignored.
  if (args.size() < 2 || args[0] != ';') {
    c.reply = "E01";
    return;
  }
  char action = args[1];
  if (action == 's' || action == 'S') {
    c.resume = DebugController::Resume::kStep;
  } else if (action == 'c' || action == 'C') {
    c.resume = DebugController::Resume::kContinue;
  } else {
    c.reply = "E01";
  }
}

void Detach(GdbServer::Context& c, std::string_view, const std::string&) {
  // Unlike continue and step, a detach is answered at once, so Serve sends this reply before it
  // closes the connection.
  c.reply = "OK";
  c.resume = DebugController::Resume::kDetach;
}

void Kill(GdbServer::Context& c, std::string_view, const std::string&) {
  c.reply = "OK";
  c.kill = true;
}

// Acknowledges packets that need no work here, such as H and T, which choose or probe a thread
// when there is just one.
void Okay(GdbServer::Context& c, std::string_view, const std::string&) { Reply(c, "OK"); }
void Attached(GdbServer::Context& c, std::string_view, const std::string&) { Reply(c, "1"); }
void CurrentThread(GdbServer::Context& c, std::string_view, const std::string&) { Reply(c, "QC1"); }
// Lists thread 1, the number that stop replies also name; gdb then asks with qsThreadInfo, and "l"
// ends the list.
void FirstThread(GdbServer::Context& c, std::string_view, const std::string&) { Reply(c, "m1"); }
void MoreThreads(GdbServer::Context& c, std::string_view, const std::string&) { Reply(c, "l"); }

// Longer prefixes before the shorter ones they start with.
constexpr Command kCommands[] = {
    {"qSupported", Supported},
    {"qXfer:features:read:", Features},
    {"qAttached", Attached},
    {"qC", CurrentThread},
    {"qfThreadInfo", FirstThread},
    {"qsThreadInfo", MoreThreads},
    {"qSymbol", Okay},
    {"vCont", ContinueActions},
    {"vKill", Kill},
    {"?", Halted},
    {"g", ReadRegisters},
    {"G", WriteRegisters},
    {"p", ReadRegister},
    {"P", WriteRegister},
    {"m", ReadMemory},
    {"M", WriteMemory},
    {"Z", Insert},
    {"z", Remove},
    {"c", Continue},
    {"C", Continue},
    {"s", Step},
    {"S", Step},
    {"H", Okay},
    {"T", Okay},
    {"D", Detach},
    {"k", Kill},
};

}  // namespace

std::string GdbServer::StopReply(const DebugEvent& event) const {
  char text[64];
  switch (event.kind) {
    case DebugEvent::Kind::kBreakpoint:
      return "T05swbreak:;thread:1;";
    case DebugEvent::Kind::kWatch:
      // gdb matches the address to its own watchpoint, so it goes into the reply. The kind is
      // always "watch", as only write watches are offered.
      std::snprintf(text, sizeof text, "T%02xwatch:%x;thread:1;", kSigTrap, event.address);
      return text;
    case DebugEvent::Kind::kInterrupt:
      std::snprintf(text, sizeof text, "T%02xthread:1;", kSigInt);
      return text;
    case DebugEvent::Kind::kInvalid:
      std::snprintf(text, sizeof text, "T%02xthread:1;", kSigIll);
      return text;
    default:
      std::snprintf(text, sizeof text, "T%02xthread:1;", kSigTrap);
      return text;
  }
}

// Asks for a stop at the entry of later jobs too, until gdb has detached.
bool GdbServer::StopAtEntry(DebugSession&) { return !detached_; }

bool GdbServer::InterruptWanted(DebugSession&) {
  // gdb gone while the job runs: the stop that follows detaches.
  if (ever_connected_ && !detached_ && !connection_.connected()) return true;
  return connection_.connected() && connection_.Interrupted();
}

DebugController::Resume GdbServer::Stopped(DebugSession& session, const DebugEvent& event) {
  if (detached_) return Resume::kDetach;
  // Stored before the wait for gdb, because the first stop is not sent: Halted gives it out when
  // gdb asks.
  last_reply_ = StopReply(event);
  if (!connection_.connected()) {
    // pdt waits here for gdb, before the first instruction of job code;
    // gdb asks where the processor stands (?) once it is connected.
    auto idle = [this] {
      if (idle_) idle_(waiting_);
    };
    // One connection per session: after gdb has been and gone there is no second Accept.
    if (ever_connected_ || !connection_.Accept(idle)) {
      detached_ = true;
      return Resume::kDetach;
    }
    ever_connected_ = true;
  } else {
    // Reached only with gdb already connected, so the first job's entry is not announced. Console
    // lines (O and hex text) must precede the stop reply, after which gdb takes the target as
    // stopped.
    if (event.kind == DebugEvent::Kind::kEntry && session.engine() != nullptr) {
      std::string line = "pdt: a new job starts: " + session.engine()->startup().job_name +
                         " (its debug file is another: file ITS.elf)\n";
      connection_.Send("O" + HexBytes(line));
    }
    if (!event.in_job_code && session.engine() != nullptr) {
      std::string line = "pdt: the engine runs, " + session.engine()->Whereabouts() +
                         "; the registers are those of the last job code run\n";
      connection_.Send("O" + HexBytes(line));
    }
    connection_.Send(last_reply_);
  }
  return Serve(session);
}

DebugController::Resume GdbServer::Serve(DebugSession& session) {
  for (;;) {
    std::optional<std::string> packet = connection_.Receive([this] {
      if (idle_) idle_("gdb: the processor stands still");
    });
    if (!packet) {
      // gdb went away: as a detach.
      detached_ = true;
      connection_.StopListening();
      return Resume::kDetach;
    }
    if (*packet == "\x03") continue;  // already stopped
    engine::Engine* engine = session.engine();
    if (engine == nullptr) {
      connection_.Send("E01");
      continue;
    }
    // Built anew for each packet, so the registers and code segment are those of the engine the
    // session has now.
    Context context{session, GdbMachine(engine->cpu(), engine->job_code_segment()), *packet, "", std::nullopt};
    const Command* found = nullptr;
    // The first matching prefix wins, which is why the order of kCommands matters.
    for (const Command& command : kCommands) {
      if (packet->compare(0, command.prefix.size(), command.prefix) == 0) {
        found = &command;
        break;
      }
    }
    if (found != nullptr) {
      found->handler(context, std::string_view(*packet).substr(found->prefix.size()), last_reply_);
    }
    // The reply must go out before Close. The exception ends the session from inside the stop, so
    // Serve does not return here.
    if (context.kill) {
      connection_.Send(context.reply);
      connection_.Close();
      detached_ = true;
      throw SessionEnd{EndingStatus(Ending::kKilled), "ended by gdb (kill)", Ending::kKilled};
    }
    // Continue and step send nothing now: their answer is the next stop reply from Stopped, or the
    // exit reply from SessionEnded.
    if (context.resume) {
      if (*context.resume == Resume::kDetach) {
        connection_.Send(context.reply);
        connection_.Close();
        connection_.StopListening();
        detached_ = true;
      }
      return *context.resume;
    }
    connection_.Send(context.reply);
  }
}

void GdbServer::SessionEnded(int status) {
  if (!connection_.connected()) return;
  char reply[8];
  // The exit reply holds the low byte as two hex digits: status 137 gives "W89".
  std::snprintf(reply, sizeof reply, "W%02x", status & 0xFF);
  connection_.Send(reply);
  connection_.Close();
}

}  // namespace terminal
