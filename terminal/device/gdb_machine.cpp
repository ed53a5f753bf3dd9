/*
 * Translates between gdb's i386 view and the 16-bit processor. Register values cross as
 * little-endian hex, with register numbers that follow the order of the target description. Flat
 * addresses are sorted into windows by PlaceOfDebugAddress and turned into linear ones by Linear,
 * which ReadByte, WriteByte and CodeLinear build on. Nothing is cached: each call works on the
 * processor's current registers and memory, so a change of DS or CS shows at once.
 */
#include "terminal/device/gdb_machine.h"

#include "terminal/firmware/debug_address_map.h"

namespace terminal {
namespace {

constexpr char kHex[] = "0123456789abcdef";

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Lowest byte first, but the high digit first within each byte: 0x1234 in 4 bytes becomes
// "34120000".
std::string LittleHex(uint32_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) {
    uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  return text;
}

}  // namespace

// Keeps the bytes in their order, so "OK" becomes "4f4b".
std::string HexBytes(std::string_view bytes) {
  std::string text;
  for (char ch : bytes) {
    uint8_t byte = static_cast<uint8_t>(ch);
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  return text;
}

// Takes digits of either case. An odd length or any other character gives nullopt, and empty input
// gives an empty string.
std::optional<std::string> BytesOfHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  return bytes;
}

// The order of the reg elements sets gdb's register numbers, so it must match Register,
// SetRegister and RegisterSize: 0 to 7 general, 8 eip, 9 eflags, 10 to 15 segments, 16 to 23 st0
// to st7, 24 to 31 FPU control. The text is built on the first call and kept, so the reference
// stays valid.
const std::string& GdbMachine::TargetDescription() {
  static const std::string kXml = [] {
    std::string xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
        "<architecture>i8086</architecture>\n<feature name=\"org.gnu.gdb.i386.core\">\n"
        "<flags id=\"i386_eflags\" size=\"4\"><field name=\"CF\" start=\"0\" end=\"0\"/>"
        "<field name=\"\" start=\"1\" end=\"1\"/><field name=\"ZF\" start=\"6\" end=\"6\"/></flags>\n";
    const char* general[] = {"eax", "ecx", "edx", "ebx"};
    for (const char* name : general) xml += std::string("<reg name=\"") + name + "\" bitsize=\"32\" type=\"int32\"/>\n";
    xml += "<reg name=\"esp\" bitsize=\"32\" type=\"data_ptr\"/>\n<reg name=\"ebp\" bitsize=\"32\" type=\"data_ptr\"/>\n";
    xml += "<reg name=\"esi\" bitsize=\"32\" type=\"int32\"/>\n<reg name=\"edi\" bitsize=\"32\" type=\"int32\"/>\n";
    xml += "<reg name=\"eip\" bitsize=\"32\" type=\"code_ptr\"/>\n<reg name=\"eflags\" bitsize=\"32\" type=\"i386_eflags\"/>\n";
    for (const char* name : {"cs", "ss", "ds", "es", "fs", "gs"}) {
      xml += std::string("<reg name=\"") + name + "\" bitsize=\"32\" type=\"int32\"/>\n";
    }
    for (int i = 0; i < 8; ++i) {
      xml += "<reg name=\"st" + std::to_string(i) + "\" bitsize=\"80\" type=\"i387_ext\" group=\"float\"/>\n";
    }
    for (const char* name : {"fctrl", "fstat", "ftag", "fiseg", "fioff", "foseg", "fooff", "fop"}) {
      xml += std::string("<reg name=\"") + name + "\" bitsize=\"32\" type=\"int\" group=\"float\"/>\n";
    }
    xml += "</feature>\n</target>\n";
    return xml;
  }();
  return kXml;
}

// In bytes, as the description declares them: 80 bits for st0 to st7 and 32 for the others. Each
// byte takes two hex digits on the wire.
int GdbMachine::RegisterSize(int number) { return number >= 16 && number < 24 ? 10 : 4; }

uint32_t GdbMachine::Pc() const {
  const Registers& regs = cpu_.regs();
  // While no code segment is set, CodeSegment() is CS itself, so this branch is then always the
  // one taken.
  if (regs.cs == CodeSegment()) return kDebugCodeBase + regs.ip;
  return kDebugLinearBase + Memory::Linear(regs.cs, regs.ip);
}

std::optional<std::string> GdbMachine::Register(int number) const {
  const Registers& regs = cpu_.regs();
  // In gdb's order, where CX and DX come before BX.
  const uint16_t general[] = {regs.ax, regs.cx, regs.dx, regs.bx, regs.sp, regs.bp, regs.si, regs.di};
  if (number < 0 || number >= kRegisterCount) return std::nullopt;
  if (number < 8) return LittleHex(general[number], 4);
  if (number == kEip) return LittleHex(Pc(), 4);
  if (number == 9) return LittleHex(regs.Flags(), 4);
  const uint16_t segments[] = {regs.cs, regs.ss, regs.ds, regs.es};
  if (number < 14) return LittleHex(segments[number - 10], 4);
  // One 'x' for each hex digit, so an unavailable register still takes up its full width and those
  // after it stay in place.
  return std::string(static_cast<size_t>(2 * RegisterSize(number)), 'x');
}

// Each number in the loop is a valid one, so Register has a value to give. The text is 24 * 8 + 8
// * 20 = 352 characters long.
std::string GdbMachine::AllRegisters() const {
  std::string text;
  for (int i = 0; i < kRegisterCount; ++i) text += *Register(i);
  return text;
}

bool GdbMachine::SetRegister(int number, std::string_view hex) {
  // The exact length is what lets the loop below read four bytes without checking.
  if (number < 0 || number >= kRegisterCount || hex.size() != static_cast<size_t>(2 * RegisterSize(number))) {
    return false;
  }
  if (number >= 14) return true;  // none there: nothing to keep
  std::optional<std::string> bytes = BytesOfHex(hex);
  if (!bytes) return false;
  uint32_t value = 0;
  // The reverse of LittleHex: "34120000" gives 0x1234.
  for (size_t i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>((*bytes)[i])} << (8 * i);
  Registers& regs = cpu_.regs();
  uint16_t* general[] = {&regs.ax, &regs.cx, &regs.dx, &regs.bx, &regs.sp, &regs.bp, &regs.si, &regs.di};
  if (number < 8) {
    *general[number] = static_cast<uint16_t>(value);
  } else if (number == kEip) {
    // Writing back an unchanged eip must succeed even when CS is outside the job code segment,
    // where the window test below would refuse it.
    if (value == Pc()) return true;
    std::optional<DebugPlace> place = PlaceOfDebugAddress(value);
    if (!place || place->window != DebugPlace::Window::kCode) return false;
    // An offset in the code window means the job code segment, so CS has to change along with IP.
    regs.cs = CodeSegment();
    regs.ip = static_cast<uint16_t>(place->offset);
  } else if (number == 9) {
    // Carry is bit 0 and zero is bit 6; the other bits of the value are dropped.
    regs.cf = (value & 1) != 0;
    regs.zf = (value & 0x40) != 0;
  } else {
    uint16_t* segments[] = {&regs.cs, &regs.ss, &regs.ds, &regs.es};
    *segments[number - 10] = static_cast<uint16_t>(value);
  }
  return true;
}

// Text that ends between two registers is accepted and leaves the rest unchanged; text that ends
// inside one fails. Registers ahead of a failing one have already been written.
bool GdbMachine::SetAllRegisters(std::string_view hex) {
  for (int i = 0; i < kRegisterCount && !hex.empty(); ++i) {
    size_t size = static_cast<size_t>(2 * RegisterSize(i));
    if (hex.size() < size) return false;
    std::string_view value = hex.substr(0, size);
    // An 'x' marks a register without a value, such as those AllRegisters reports as unavailable,
    // so it is skipped.
    if (value.find('x') == std::string_view::npos && !SetRegister(i, value)) return false;
    hex.remove_prefix(size);
  }
  return true;
}

std::optional<uint32_t> GdbMachine::Linear(uint64_t address) const {
  std::optional<DebugPlace> place = PlaceOfDebugAddress(address);
  if (!place) return std::nullopt;
  switch (place->window) {
    // Data addresses follow the current DS, so the same flat address can mean another byte once DS
    // changes.
    case DebugPlace::Window::kData: return Memory::Linear(cpu_.regs().ds, static_cast<uint16_t>(place->offset));
    case DebugPlace::Window::kCode: return Memory::Linear(CodeSegment(), static_cast<uint16_t>(place->offset));
    case DebugPlace::Window::kLinear: return place->offset;
  }
  return std::nullopt;
}

std::optional<uint32_t> GdbMachine::CodeLinear(uint64_t address) const {
  std::optional<DebugPlace> place = PlaceOfDebugAddress(address);
  // Data addresses are refused because they move with DS, while a breakpoint needs a fixed place
  // in the code.
  if (!place || place->window == DebugPlace::Window::kData) return std::nullopt;
  return Linear(address);
}

std::optional<uint8_t> GdbMachine::ReadByte(uint64_t address) const {
  std::optional<uint32_t> linear = Linear(address);
  if (!linear) return std::nullopt;
  // Memory is addressed by segment and offset, so the linear address is split into a paragraph and
  // a remainder: 0x12345 becomes 1234:0005.
  return cpu_.memory().Byte(static_cast<uint16_t>(*linear >> 4), static_cast<uint16_t>(*linear & 15));
}

bool GdbMachine::WriteByte(uint64_t address, uint8_t value) {
  std::optional<uint32_t> linear = Linear(address);
  if (!linear) return false;
  // The same split as in ReadByte, so that a byte written is read back from the same place.
  cpu_.memory().SetByte(static_cast<uint16_t>(*linear >> 4), static_cast<uint16_t>(*linear & 15), value);
  return true;
}

}  // namespace terminal
