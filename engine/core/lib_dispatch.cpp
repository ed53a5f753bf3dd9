// The lib function dispatcher: INT 60h, 61h and 62h from job code arrive
// here through their vectors.
#include <string>

#include "engine/core/engine.h"
#include "engine/core/lib_bindings.h"

namespace engine {

void Engine::HostInterrupt(terminal::Cpu& cpu, uint8_t number, uint16_t entry) {
  if (entry != number) {
    // A vector that job code pointed at some other host offset.
    ReportError("interrupt " + WordToHex(number) + " reached no engine entry\n", true);
  }
  terminal::Registers& regs = cpu.regs();
  lib_frame_.interrupt = number;
  lib_frame_.number = regs.ax;
  lib_frame_.return_offset = cpu.Pop();
  lib_frame_.return_segment = cpu.Pop();
  lib_frame_.flags = cpu.Pop();

  lib_frame_.position = bindings_.Find(number, regs.ax);
  if (lib_frame_.position < 0) {
    PrintF("*** lib function ->\n %X:%X\n undefined!\n", number, regs.ax);
    GetKey();
    Exit(-1);
  }
  const LibFunction& function = LibCatalogue()[static_cast<size_t>(lib_frame_.position)];
  LibHandler handler = bindings_.handler(lib_frame_.position);
  if (handler == nullptr) {
    ReportError("lib function " + std::string(function.name) + " (" + WordToHex(number).substr(2) +
                    ":" + WordToHex(regs.ax) + ") not implemented\n",
                true);
  }
  LibCall call(function, terminal::SegmentView(memory_, regs.ss), regs.sp);
  if (config_.check != nullptr) config_.check->LibCalled(*this, call);
  handler(*this, call);
  if (config_.check != nullptr) config_.check->LibReturned(*this, call);
  regs.ax = call.ax();
  if (call.sets_dx()) regs.dx = call.dx();
  regs.cs = lib_frame_.return_segment;
  regs.ip = lib_frame_.return_offset;
}

}  // namespace engine
