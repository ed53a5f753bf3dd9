/*
 * Translates interrupt calls made with register values into calls on the firmware's service
 * objects. The dispatcher clears the carry flag and picks a handler by interrupt number; the
 * larger services then switch on AH, take arguments from the registers or from a buffer at DS:DX,
 * and put results back into the same registers. A handler's return value says whether the function
 * is offered, not whether it succeeded: a false makes the dispatcher set carry. No state is kept
 * here between calls.
 */
#include "terminal/firmware/interrupt_services.h"

#include <algorithm>
#include <vector>

namespace terminal {
namespace {

constexpr size_t kCommandLimit = 128;
constexpr size_t kPrintLimit = 1024;

uint8_t High(uint16_t value) { return static_cast<uint8_t>(value >> 8); }
uint8_t Low(uint16_t value) { return static_cast<uint8_t>(value); }
// Replaces AL-style low halves only, so a function that answers in AL leaves its own number
// standing in AH.
void SetLow(uint16_t& reg, uint8_t value) { reg = static_cast<uint16_t>((reg & 0xFF00) | value); }
// Both halves are masked to 8 bits, so an oversized low value cannot spill into the high half.
// Pair(1, 0) gives 0x0100.
uint16_t Pair(int high, int low) { return static_cast<uint16_t>((high & 0xFF) << 8 | (low & 0xFF)); }

// 0 for Sunday to 6 for Saturday, of the Gregorian date.
uint8_t DayOfWeek(const DateTime& date) {
  // Each entry is a month's weekday shift. January and February count with the year before, which
  // puts the leap day at the end of the counted year. For 1 March 2024: 2024 + 506 - 20 + 5 + 2 +
  // 1 = 2518, and 2518 mod 7 is 5, a Friday.
  static constexpr int kMonthOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  int year = date.month < 3 ? date.year - 1 : date.year;
  // Keeps the table index in range even when the clock reports a month outside 1 to 12.
  int month = std::clamp(date.month, 1, 12);
  int days = year + year / 4 - year / 100 + year / 400 + kMonthOffset[month - 1] + date.day;
  // The remainder of a negative sum is negative in C++; adding 7 and reducing again brings it into
  // 0 to 6.
  return static_cast<uint8_t>(((days % 7) + 7) % 7);
}

bool Video10(Firmware& fw, Registers& r) {
  Video& video = fw.video;
  switch (High(r.ax)) {
    case 0x00: video.ClearScreen(); return true;
    case 0x01: video.ShowCursor(Low(r.ax) != 0); return true;
    case 0x02: video.SetCursorPos({High(r.dx), Low(r.dx)}); return true;
    case 0x03: {
      CursorPos pos = video.GetCursorPos();
      // Row in DH and column in DL, the same layout that function 02h takes, so a job can save DX
      // and hand it back.
      r.dx = Pair(pos.row, pos.column);
      return true;
    }
    case 0x05: video.SetActivePage(Low(r.ax)); return true;
    case 0x0A: video.WriteChar(Low(r.ax)); return true;
    default: return false;
  }
}

bool Display09(Firmware& fw, Memory& memory, Registers& r) {
  uint8_t ah = High(r.ax);
  if (ah == 0x00 || ah == 0x01) {
    fw.video.SelectFont(ah);
    return true;
  }
  if (ah != 0x06 && ah != 0x07) return false;
  int font = Low(r.ax);
  // Other font numbers are refused before GlyphSize is asked for a buffer size; that size alone
  // decides how many bytes cross DS:DX.
  if (font != 0 && font != 1) return false;
  std::vector<uint8_t> glyph(GlyphSize(font));
  if (ah == 0x06) {
    memory.Read(r.ds, r.dx, glyph);
    fw.video.SetGlyph(font, Low(r.cx), glyph);
  } else {
    fw.video.GetGlyph(font, Low(r.cx), glyph);
    memory.Write(r.ds, r.dx, glyph);
  }
  return true;
}

// INT 21h; false for a function that is not offered.
bool Dos21(Firmware& fw, Memory& memory, Registers& r) {
  switch (High(r.ax)) {
    case 0x01: SetLow(r.ax, fw.console.ReadKey(true)); return true;
    case 0x02: fw.console.Write(Low(r.dx)); return true;
    case 0x06:  // direct console I/O: DL 0xFF reads a waiting key or 0
      if (Low(r.dx) != 0xFF) {
        fw.console.Write(Low(r.dx));
      } else {
        // ReadKey is called only when a key is waiting; otherwise AL becomes 0 at once.
        SetLow(r.ax, fw.console.KeyReady() ? fw.console.ReadKey(false) : 0);
      }
      return true;
    case 0x07:
    case 0x08: SetLow(r.ax, fw.console.ReadKey(false)); return true;
    case 0x09: {
      std::string text = memory.ReadText(r.ds, r.dx, kPrintLimit);
      // Without a '$' find returns npos and substr keeps the whole text, which ReadText has
      // already ended at a zero byte, the limit or the segment's end.
      text = text.substr(0, text.find('$'));
      for (char ch : text) fw.console.Write(static_cast<uint8_t>(ch));
      return true;
    }
    case 0x0A: {
      // DS:DX: the size byte, the count byte, then the text and its CR.
      uint8_t size = memory.Byte(r.ds, r.dx);
      std::string line = fw.console.ReadLine(size);
      // The size byte counts the CR too, so a size of 10 leaves room for 9 characters, and sizes 0
      // and 1 leave none.
      line.resize(std::min<size_t>(line.size(), size > 0 ? size - 1u : 0u));
      memory.SetByte(r.ds, static_cast<uint16_t>(r.dx + 1), static_cast<uint8_t>(line.size()));
      for (size_t i = 0; i < line.size(); ++i) {
        memory.SetByte(r.ds, static_cast<uint16_t>(r.dx + 2 + i), static_cast<uint8_t>(line[i]));
      }
      // The count byte stored above excludes this CR. With a size of 0 only the count byte is
      // written.
      if (size > 0) memory.SetByte(r.ds, static_cast<uint16_t>(r.dx + 2 + line.size()), '\r');
      return true;
    }
    case 0x0B: SetLow(r.ax, fw.console.KeyReady() ? 0xFF : 0x00); return true;
    case 0x19: SetLow(r.ax, 2); return true;  // the current drive is C:
    case 0x1A:
      if (High(r.bx) == kParamComPort) {
        fw.serial.Prepare();
      } else if (High(r.bx) == kParamSystemText) {
        std::string text = fw.params.SystemText().substr(0, kMaxSystemText);
        memory.WriteText(r.ds, r.dx, text);
      } else {
        fw.params.SetParameter(High(r.bx), Low(r.ax), Low(r.bx));
      }
      return true;
    case 0x1B:
      SetLow(r.ax, High(r.bx) == kPortOption6 ? fw.serial.PortOption6() : fw.params.ReadParameter(High(r.bx)));
      return true;
    case 0x1C: SetLow(r.ax, fw.serial.SetPortSetting(High(r.bx), Low(r.ax))); return true;
    case 0x1E: {
      // CX bounds the transfer in both directions, cut to the table's size: CX = 200 moves 160
      // bytes, CX = 20 moves 20.
      std::vector<uint8_t> table(std::min<size_t>(r.cx, kKeyMapSize));
      if (High(r.bx) == 1) {
        memory.Read(r.ds, r.dx, table);
        fw.keypad.SetKeyMap(table);
      } else if (High(r.bx) == 2) {
        fw.keypad.GetKeyMap(table);
        memory.Write(r.ds, r.dx, table);
      } else {
        // Any other BH counts as a function not offered, so the caller sees carry and AX = 1.
        return false;
      }
      return true;
    }
    case 0x1F:
      if (High(r.bx) == 1) {
        fw.scanner.SetSymbology(Low(r.bx), Low(r.ax), Low(r.cx));
      } else if (High(r.bx) == 3) {
        fw.scanner.SetSymbologyValue(Low(r.bx), Low(r.ax));
      } else {
        return false;
      }
      return true;
    case 0x2A: {
      DateTime now = fw.clock.Now();
      r.cx = static_cast<uint16_t>(now.year);
      r.dx = Pair(now.month, now.day);
      SetLow(r.ax, DayOfWeek(now));
      return true;
    }
    case 0x2C: {
      DateTime now = fw.clock.Now();
      r.cx = Pair(now.hour, now.minute);
      // DL, which holds hundredths of a second in DOS, is always 0 here.
      r.dx = Pair(now.second, 0);
      return true;
    }
    case 0x30: {
      DosVersion version = fw.system.Version();
      r.ax = Pair(0, version.major);
      r.bx = version.model;
      r.cx = 0;
      return true;
    }
    case 0x4B: {
      std::string command = memory.ReadText(r.ds, r.dx, kCommandLimit);
      // AL chooses the way to run the command; any value but 00h and 03h is refused without
      // calling either.
      bool accepted = Low(r.ax) == 0x03 ? fw.exec.RunAfterExit(command)
                      : Low(r.ax) == 0x00 ? fw.exec.RunNow(command)
                                          : false;
      // The failure is reported here and the case still returns true, because a false would make
      // the dispatcher overwrite AX = 2 with 1.
      if (!accepted) {
        r.ax = 2;  // file not found
        r.cf = true;
      }
      return true;
    }
    case 0x50: {
      std::optional<Scan> scan = fw.scanner.ReadScan();
      // The buffer is made an empty text first, so a call that finds no scan does not leave the
      // previous one in it.
      memory.SetByte(r.ds, r.dx, 0);
      if (!scan) {
        SetLow(r.ax, 1);
        return true;
      }
      std::string data = scan->data.substr(0, kMaxScanLength);
      // Leaves room for the zero byte, since WriteText writes nothing at all when text and
      // terminator do not fit. With DX = FFF0h at most 65536 - 65520 - 1 = 15 characters remain.
      data.resize(std::min<size_t>(data.size(), kSegmentSize - r.dx - 1));
      memory.WriteText(r.ds, r.dx, data);
      SetLow(r.ax, 0);
      SetLow(r.bx, scan->code_type);
      SetLow(r.cx, scan->info);
      return true;
    }
    case 0x51: fw.scanner.SetScanner(Low(r.ax)); return true;
    case 0x5C: {
      std::optional<std::string> packet = fw.link.ReceivePacket();
      std::string text = packet ? packet->substr(0, kMaxPacketText) : std::string();
      text.resize(std::min<size_t>(text.size(), kSegmentSize - r.dx - 1));
      memory.WriteText(r.ds, r.dx, text);
      // With no packet the buffer holds an empty text, as it does for an empty packet; only AL
      // tells the two apart.
      SetLow(r.ax, packet ? 0 : 1);
      return true;
    }
    case 0x5D:
      SetLow(r.ax, fw.link.SendPacket(memory.ReadText(r.ds, r.dx, kMaxPacketText), true) ? 0 : 1);
      return true;
    case 0x5E: SetLow(r.ax, fw.link.LinkReady() ? 0 : 1); return true;
    default: return false;
  }
}

// INT 33h, the serial service.
bool Serial33(Firmware& fw, Registers& r) {
  SerialPort& port = fw.serial;
  switch (High(r.ax)) {
    case 0x01: {
      std::optional<uint8_t> byte = port.GetByte();
      // AH tells whether a byte came: 41h returns as 0041h, nothing as 0100h. A received zero byte
      // is therefore distinct from none.
      r.ax = byte ? Pair(0, *byte) : Pair(1, 0);
      return true;
    }
    case 0x02: port.PutByte(Low(r.ax)); return true;
    case 0x04: port.Reset(); return true;
    case 0x05: port.SetLine(Low(r.ax), High(r.dx) != 0); return true;
    // The line's state goes into DH while DL keeps the caller's value.
    case 0x06: r.dx = Pair(port.GetLine(Low(r.ax)) ? 1 : 0, Low(r.dx)); return true;
    default: return false;
  }
}

}  // namespace

void ServeFirmwareInterrupt(Firmware& firmware, Memory& memory, uint8_t number, Registers& regs) {
  // Cleared before the dispatch, not after, so that a handler can set carry for a served call that
  // failed.
  regs.cf = false;
  bool served = false;
  switch (number) {
    case 0x08:
      served = High(regs.ax) == 0;
      if (served) firmware.scanner.Trigger();
      break;
    case 0x09: served = Display09(firmware, memory, regs); break;
    case 0x10: served = Video10(firmware, regs); break;
    case 0x21:
      served = Dos21(firmware, memory, regs);
      // Only INT 21h reports an error code; the other interrupts leave AX alone and set just the
      // carry flag.
      if (!served) regs.ax = 1;
      break;
    case 0x22:
      firmware.idle.IdleCall();
      served = true;
      break;
    case 0x33: served = Serial33(firmware, regs); break;
    case 0x3F:
      served = High(regs.ax) == 0;
      if (served) firmware.beeper.Beep(Low(regs.ax), Low(regs.bx));
      break;
    default: break;
  }
  if (!served) regs.cf = true;
}

bool FirmwareOffersInterrupt(uint8_t number) {
  // This list must match the cases of ServeFirmwareInterrupt; an interrupt added to one belongs in
  // the other.
  switch (number) {
    case 0x08: case 0x09: case 0x10: case 0x21: case 0x22: case 0x33: case 0x3F: return true;
    default: return false;
  }
}

}  // namespace terminal
