/*
 * Interprets the few 8086 instructions a DOS stub is made of, straight from the bytes of the file.
 * RunDosStub checks the header, works out where the code segment begins in the file and starts a
 * StubMachine at the header's IP. The machine's Run loop executes one instruction at a time and
 * hands int 21h to Dos, which writes text to the console, passes command text to the ProgramExec
 * or ends the program. A fault leaves by the same path as a normal exit, as a status.
 */
#include "terminal/device/dos_stub.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace terminal {
namespace {

// None of the instructions handled below jumps, so ip_ only grows; this bounds the length of a
// straight run.
constexpr int kStepLimit = 256;
constexpr size_t kPrintLimit = 1024;
constexpr size_t kCommandLimit = 128;

class StubMachine {
 public:
  StubMachine(std::span<const uint8_t> file, size_t code_base, size_t ip)
      : file_(file), code_base_(code_base), ip_(ip) {}

  // Offsets count from the code segment, not from the start of the file. Past the end there is no
  // value, which Run reports as a fault and Text takes as the end of the text.
  std::optional<uint8_t> Byte(size_t offset) const {
    size_t at = code_base_ + offset;
    if (at >= file_.size()) return std::nullopt;
    return file_[at];
  }

  std::optional<uint16_t> Word(size_t offset) const {
    auto low = Byte(offset);
    auto high = Byte(offset + 1);
    if (!low || !high) return std::nullopt;
    return static_cast<uint16_t>(*low | *high << 8);
  }

  int Run(Console& console, ProgramExec& exec, std::string* fault) {
    for (int step = 0; step < kStepLimit; ++step) {
      // Kept because ip_ moves on while operands are fetched; faults name the start of the
      // instruction.
      size_t at = ip_;
      auto opcode = Byte(ip_++);
      if (!opcode) return Fault(fault, at, "runs past the end of the file");
      switch (*opcode) {
        case 0x0E:  // push cs
          stack_.push_back(kCodeSegment);
          break;
        case 0x1F:  // pop ds
          if (stack_.empty()) return Fault(fault, at, "pops an empty stack");
          // DS is not kept as a number: all that Text needs to know is whether it equals the code
          // segment.
          ds_is_code_ = stack_.back() == kCodeSegment;
          stack_.pop_back();
          break;
        case 0xB0:  // mov al, i8
        case 0xB4:  // mov ah, i8
        {
          auto value = Byte(ip_++);
          if (!value) return Fault(fault, at, "runs past the end of the file");
          // Only one half of AX changes: with AX = 0x0003, B4 4B gives 0x4B03.
          ax_ = *opcode == 0xB0 ? static_cast<uint16_t>((ax_ & 0xFF00) | *value)
                                : static_cast<uint16_t>((ax_ & 0x00FF) | *value << 8);
          break;
        }
        case 0xB8:  // mov ax, i16
        case 0xBA:  // mov dx, i16
        {
          auto value = Word(ip_);
          ip_ += 2;
          if (!value) return Fault(fault, at, "runs past the end of the file");
          (*opcode == 0xB8 ? ax_ : dx_) = *value;
          break;
        }
        case 0xCD: {
          auto number = Byte(ip_++);
          // An operand missing at the end of the file also compares unequal and ends here.
          if (number != 0x21) return Fault(fault, at, "calls an interrupt other than 21h");
          if (std::optional<int> status = Dos(console, exec, at, fault)) return *status;
          break;
        }
        default:
          return Fault(fault, at, "holds an instruction that DOS stubs do not use");
      }
    }
    return Fault(fault, ip_, "does not end");
  }

 private:
  static constexpr int kCodeSegment = 1;

  // The offset is relative to the code segment, as four hex digits: 0x12 reads "stub at 0012 ...".
  // The status is returned even when the caller wants no text.
  int Fault(std::string* fault, size_t at, const char* what) const {
    if (fault != nullptr) {
      char text[96];
      std::snprintf(text, sizeof text, "stub at %04zX %s", at, what);
      *fault = text;
    }
    return kStubFaultStatus;
  }

  // A text at DS:DX up to `end` (not included), or empty when DS is not the
  // stub's own segment (the program segment prefix holds no text of ours).
  std::string Text(char end, size_t limit) const {
    std::string text;
    if (!ds_is_code_) return text;
    for (size_t i = 0; i < limit; ++i) {
      auto ch = Byte(static_cast<size_t>(dx_) + i);
      if (!ch || *ch == static_cast<uint8_t>(end)) break;
      text.push_back(static_cast<char>(*ch));
    }
    return text;
  }

  // One DOS call; a status when the program ends.
  std::optional<int> Dos(Console& console, ProgramExec& exec, size_t at, std::string* fault) {
    uint8_t ah = static_cast<uint8_t>(ax_ >> 8);
    uint8_t al = static_cast<uint8_t>(ax_);
    switch (ah) {
      case 0x09:
        for (char ch : Text('$', kPrintLimit)) console.Write(static_cast<uint8_t>(ch));
        return std::nullopt;
      case 0x4B:
        if (al == 0x03) {
          exec.RunAfterExit(Text('\0', kCommandLimit));
        } else if (al == 0x00) {
          exec.RunNow(Text('\0', kCommandLimit));
        }
        return std::nullopt;
      case 0x4C:
        // The bytes B8 01 4C load AX with 0x4C01, so AH selects this case and the exit status is
        // 1.
        return al;
      default:
        return Fault(fault, at, "asks DOS for a function that DOS stubs do not use");
    }
  }

  std::span<const uint8_t> file_;
  size_t code_base_;
  size_t ip_;
  std::vector<int> stack_;
  bool ds_is_code_ = false;
  uint16_t ax_ = 0, dx_ = 0;
};

// Does not check bounds: the 0x1C bytes that IsDosExecutable demands cover the header fields read
// below.
uint16_t FileWord(std::span<const uint8_t> file, size_t at) {
  return static_cast<uint16_t>(file[at] | file[at + 1] << 8);
}

}  // namespace

bool IsDosExecutable(std::span<const uint8_t> file) {
  return file.size() >= 0x1C && file[0] == 'M' && file[1] == 'Z';
}

int RunDosStub(std::span<const uint8_t> file, Console& console, ProgramExec& exec, std::string* fault) {
  if (!IsDosExecutable(file)) {
    if (fault != nullptr) *fault = "not a DOS executable";
    return kStubFaultStatus;
  }
  // The header gives its own size in 16-byte paragraphs, and the program image follows it.
  size_t image = size_t{FileWord(file, 0x08)} * 16;
  size_t ip = FileWord(file, 0x14);
  // CS is relative to the image and signed. With a header of 4 paragraphs, CS = 2 puts the code at
  // 64 + 32 = 96, and CS = 0xFFFF at 64 - 16 = 48.
  auto cs = static_cast<int16_t>(FileWord(file, 0x16));
  long code_base = static_cast<long>(image) + long{cs} * 16;
  if (code_base < 0) code_base = static_cast<long>(file.size());  // a segment before the image: nothing there
  StubMachine machine(file, static_cast<size_t>(code_base), ip);
  return machine.Run(console, exec, fault);
}

}  // namespace terminal
