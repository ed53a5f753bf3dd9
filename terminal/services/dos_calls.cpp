/*
 * Serves DOS and other interrupts for job code on a set of register values instead of the CPU's
 * own. CallDos dispatches on AH: free space and program end are answered in place, file functions
 * go to FileCall, function 42h goes to SeekCall, and the rest is passed to the firmware. Carry is
 * cleared before the dispatch, so the file helpers only have to set it on failure. InvokeInterrupt
 * stands in front of this for callers that name an interrupt number.
 */
#include "terminal/services/dos_calls.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "terminal/firmware/interrupt_services.h"
#include "terminal/services/segment_access.h"

namespace engine {
namespace {

// DOS error codes.
constexpr uint16_t kInvalidFunction = 1, kFileNotFound = 2, kAccessDenied = 5, kInvalidHandle = 6;
// The longest field-search pattern: length, 255 key bytes, 0 and separator
// or up to 16 widths, and the end byte.
constexpr size_t kPatternLimit = 1 + 255 + 18;

uint8_t High(uint16_t word) { return static_cast<uint8_t>(word >> 8); }
uint8_t Low(uint16_t word) { return static_cast<uint8_t>(word); }

// AX holds either a result or an error code, and carry tells which, so callers return right after
// this.
void Failed(DosRegisters& regs, uint16_t error) {
  regs.ax = error;
  regs.carry = true;
}

// A 32-bit result goes back in DX:AX; 0x00012345 gives DX = 1 and AX = 0x2345.
void SetLong(DosRegisters& regs, uint32_t value) {
  regs.ax = static_cast<uint16_t>(value);
  regs.dx = static_cast<uint16_t>(value >> 16);
}

// Expects one of the AH values that CallDos lists for it; another value would leave the registers
// as they are. BX is read up front, though only 3Eh, 3Fh and 40h use it as a handle.
void FileCall(Engine& engine, DosRegisters& regs) {
  terminal::Files& disk = engine.firmware().files;
  terminal::SegmentView ds = engine.ds();
  int handle = regs.bx;
  switch (High(regs.ax)) {
    case 0x3C: {
      auto opened = disk.Open(ReadCText(ds, regs.dx), terminal::Files::Mode::kCreate);
      opened ? void(regs.ax = static_cast<uint16_t>(*opened)) : Failed(regs, kAccessDenied);
      return;
    }
    case 0x3D: {
      using Mode = terminal::Files::Mode;
      // Only the two low bits choose the mode, so AL = 0x42 opens for reading and writing like AL
      // = 2.
      uint8_t access = Low(regs.ax) & 3;
      Mode mode = access == 0 ? Mode::kRead : access == 1 ? Mode::kWrite : Mode::kReadWrite;
      auto opened = disk.Open(ReadCText(ds, regs.dx), mode);
      opened ? void(regs.ax = static_cast<uint16_t>(*opened)) : Failed(regs, kFileNotFound);
      return;
    }
    case 0x3E:
      // Seeking by 0 moves nothing and only tests the handle. This keeps a bad handle (error 6)
      // apart from a close that fails (error 5).
      if (disk.Seek(handle, 0, terminal::Files::Whence::kCurrent) < 0) return Failed(regs, kInvalidHandle);
      // The handle is gone either way; a change it could not finish was
      // rolled back.
      if (!disk.Close(handle)) Failed(regs, kAccessDenied);
      return;
    case 0x3F: {
      std::vector<uint8_t> bytes(ClipToSegment(regs.dx, regs.cx));
      long count = disk.Read(handle, bytes);
      if (count < 0) return Failed(regs, kInvalidHandle);
      // Only the bytes really read are copied, so a short read leaves the rest of the job's buffer
      // alone. At the end of the file AX is 0 without carry.
      WriteBlock(ds, regs.dx, std::span<const uint8_t>(bytes).first(static_cast<size_t>(count)));
      regs.ax = static_cast<uint16_t>(count);
      return;
    }
    case 0x40: {
      if (regs.cx == 0) {  // a write of nothing ends the file at the position
        long position = disk.Seek(handle, 0, terminal::Files::Whence::kCurrent);
        if (position < 0 || !disk.Resize(handle, static_cast<uint32_t>(position))) return Failed(regs, kAccessDenied);
        regs.ax = 0;
        return;
      }
      long count = disk.Write(handle, ReadBlock(ds, regs.dx, regs.cx));
      if (count < 0) return Failed(regs, kAccessDenied);
      regs.ax = static_cast<uint16_t>(count);
      return;
    }
    case 0x41:
      if (!disk.Remove(ReadCText(ds, regs.dx))) Failed(regs, kFileNotFound);
      return;
    case 0x56:
      // The new name is at ES:DI, which is read through the data segment as well.
      if (!disk.Rename(ReadCText(ds, regs.dx), ReadCText(ds, regs.di))) Failed(regs, kAccessDenied);
      return;
  }
}

void SeekCall(Engine& engine, DosRegisters& regs) {
  terminal::Files& disk = engine.firmware().files;
  int handle = regs.bx;
  uint8_t service = Low(regs.ax);
  terminal::SeekResult result;
  switch (service) {
    case 0:
    case 1:
    case 2: {
      // CX:DX is a signed offset. CX = 0xFFFF with DX = 0xFFF6 means -10; without the cast to
      // int32_t a 64-bit long would hold 4294967286.
      long offset = static_cast<int32_t>(uint32_t{regs.cx} << 16 | regs.dx);
      long position = disk.Seek(handle, offset, static_cast<terminal::Files::Whence>(service));
      if (position < 0) return Failed(regs, kInvalidHandle);
      SetLong(regs, static_cast<uint32_t>(position));
      return;
    }
    case 3:
    case 4:
      result = disk.SearchByte(handle, Low(regs.dx), regs.cx, service == 3);
      // CX takes the count whether or not the search succeeded.
      regs.cx = static_cast<uint16_t>(result.count);
      break;
    case 5:
    case 6: {
      // The pattern's length is not worked out here, so the longest possible block of 1 + 255 + 18
      // = 274 bytes is requested.
      std::vector<uint8_t> pattern = ReadBlock(engine.ds(), regs.dx, kPatternLimit);
      result = disk.SearchField(handle, pattern, Low(regs.cx), High(regs.cx), service == 5);
      break;
    }
    case 7: result = disk.InsertBytes(handle, regs.cx); break;
    case 8: result = disk.DeleteBytes(handle, regs.cx); break;
    default: return Failed(regs, kInvalidFunction);
  }
  regs.carry = !result.ok;
  // Inserting and deleting report a position, the searches an offset. On failure AX and DX keep
  // their values and only carry tells.
  if (result.ok) SetLong(regs, service >= 7 ? result.position : result.offset);
}

// The firmware's own service of an interrupt, in register form; for INT 21h
// everything that is not about the disk or the end of the program.
void CallFirmware(Engine& engine, DosRegisters& regs, uint8_t number = 0x21) {
  // This is a copy, so the job's CPU registers stay untouched while registers that DosRegisters
  // lacks still have their current values.
  terminal::Registers r = engine.cpu().regs();
  r.ax = regs.ax, r.bx = regs.bx, r.cx = regs.cx, r.dx = regs.dx, r.si = regs.si, r.di = regs.di;
  r.ds = r.es = kDataSegment;
  terminal::ServeFirmwareInterrupt(engine.firmware(), engine.memory(), number, r);
  regs.ax = r.ax, regs.bx = r.bx, regs.cx = r.cx, regs.dx = r.dx, regs.si = r.si, regs.di = r.di;
  regs.carry = r.cf;
}

}  // namespace

void CallDos(Engine& engine, DosRegisters& regs) {
  regs.carry = false;
  switch (High(regs.ax)) {
    case 0x36: {
      terminal::DiskSpace space = engine.firmware().files.FreeSpace();
      auto clamp = [](uint32_t value) { return static_cast<uint16_t>(std::min<uint32_t>(value, 0xFFFF)); };
      regs.cx = 512;
      // The unit size is given in sectors of 512 bytes: 2048 bytes make 4. The counts are 16 bits
      // wide, so 70000 free units are reported as 65535.
      regs.ax = clamp(std::max<uint32_t>(space.unit_bytes / 512, 1));
      regs.bx = clamp(space.free_units);
      regs.dx = clamp(space.total_units);
      return;
    }
    case 0x3C:
    case 0x3D:
    case 0x3E:
    case 0x3F:
    case 0x40:
    case 0x41:
    case 0x56: FileCall(engine, regs); return;
    case 0x42: SeekCall(engine, regs); return;
    case 0x4C: engine.Exit(Low(regs.ax)); return;
    default: CallFirmware(engine, regs); return;
  }
}

void InvokeInterrupt(Engine& engine, uint8_t number, DosRegisters& regs) {
  if (number == 0x21) {
    CallDos(engine, regs);
  } else if (number >= 0x60 && number <= 0x62) {
    regs.carry = true;
  } else {
    CallFirmware(engine, regs, number);
  }
}

// INT 21h needs no question to the firmware, because CallDos answers part of it itself.
bool InterruptServed(uint8_t number) { return number == 0x21 || terminal::FirmwareOffersInterrupt(number); }

}  // namespace engine
