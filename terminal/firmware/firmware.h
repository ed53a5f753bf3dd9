// The terminal's firmware as the engine sees it: one interface per service
// family, each in its own header. The engine reaches the terminal only
// through these; the device (pdt) provides the real ones and engine tests
// provide small fakes.
//
// Every interface stays valid for the whole program run that uses it.
#pragma once

#include "terminal/firmware/beeper.h"
#include "terminal/firmware/clock.h"
#include "terminal/firmware/console.h"
#include "terminal/firmware/files.h"
#include "terminal/firmware/idle.h"
#include "terminal/firmware/keypad.h"
#include "terminal/firmware/packet_link.h"
#include "terminal/firmware/program_exec.h"
#include "terminal/firmware/scanner.h"
#include "terminal/firmware/serial_port.h"
#include "terminal/firmware/system_info.h"
#include "terminal/firmware/terminal_params.h"
#include "terminal/firmware/video.h"

namespace terminal {

// The services of one program run, as the device wires them.
struct Firmware {
  SystemInfo& system;
  Console& console;
  Video& video;
  Beeper& beeper;
  ProgramExec& exec;
  Files& files;
  Keypad& keypad;
  Scanner& scanner;
  Clock& clock;
  TerminalParams& params;
  Idle& idle;
  SerialPort& serial;
  PacketLink& link;
};

}  // namespace terminal
