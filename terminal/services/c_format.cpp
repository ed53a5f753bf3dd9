/*
 * Turns a printf format and a 16-bit argument list into host text, and converts between 80-bit
 * extended bytes and double. FormatC walks the format once: it parses a conversion into a
 * Directive, pulls the matching words through StackArgs and appends the result. Numbers go to the
 * host's snprintf with a rebuilt format, while texts, characters and pointers are padded here.
 * StackArgs moves its offset on with each read, so arguments must be taken in format order and at
 * their 16-bit size, or all later ones shift.
 */
#include "terminal/services/c_format.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "terminal/services/segment_access.h"

namespace engine {
namespace {

// Widths and precisions beyond these are cut: no conversion needs more.
constexpr int kWidthLimit = 1024;
constexpr int kPrecisionLimit = 512;

struct Directive {
  std::string flags;
  int width = 0;
  int precision = -1;
  char size = 0;  // 'h', 'l', 'L', 'F' (far) or 0
  char conversion = 0;
};

// Rebuilds the directive with the length modifier that the host value needs, not the one in the
// job's format. So %-5d becomes %-5ld, because the value is passed as a long.
std::string HostFormat(const Directive& directive, const char* length, char conversion) {
  std::string format = "%" + directive.flags;
  if (directive.width > 0) format += std::to_string(directive.width);
  if (directive.precision >= 0) format += "." + std::to_string(directive.precision);
  return format + length + conversion;
}

template <typename Value>
std::string Print(const std::string& format, Value value) {
  // Holds the longest cut result: a finite double has at most 309 digits before the point, which
  // with 512 decimals, the point and a sign makes 823, and a width reaches 1024.
  char buffer[kWidthLimit + kPrecisionLimit + 400];
  int length = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
  if (length < 0) return {};
  return std::string(buffer, std::min<size_t>(static_cast<size_t>(length), sizeof buffer - 1));
}

// Fills with spaces, on the left unless the - flag is set. A text that is already as wide as the
// field comes back whole, since a width does not cut.
std::string Pad(std::string text, const Directive& directive) {
  if (text.size() >= static_cast<size_t>(directive.width)) return text;
  size_t fill = static_cast<size_t>(directive.width) - text.size();
  if (directive.flags.find('-') != std::string::npos) return text + std::string(fill, ' ');
  return std::string(fill, ' ') + text;
}

}  // namespace

uint16_t StackArgs::Word() {
  uint16_t word = ds_.Word(offset_);
  offset_ = static_cast<uint16_t>(offset_ + 2);
  return word;
}

uint32_t StackArgs::Long() {
  // The low word lies first. It is read in its own statement because C++ leaves the order of two
  // calls within one | expression open.
  uint32_t low = Word();
  return low | uint32_t{Word()} << 16;
}

double StackArgs::Double() {
  uint64_t low = Long();
  return std::bit_cast<double>(low | uint64_t{Long()} << 32);
}

double StackArgs::LongDouble() {
  uint8_t bytes[10];
  for (int i = 0; i < 10; i += 2) {
    uint16_t word = Word();
    bytes[i] = static_cast<uint8_t>(word);
    bytes[i + 1] = static_cast<uint8_t>(word >> 8);
  }
  return ExtendedToDouble(bytes);
}

// The leading 1 is stored as bit 63 of the mantissa, so the value is mantissa * 2^(exponent -
// 16383 - 63). For 1.0 the mantissa is 2^63 and the exponent 16383, which gives 2^63 * 2^-63.
double ExtendedToDouble(const uint8_t bytes[10]) {
  uint64_t mantissa = 0;
  for (int i = 7; i >= 0; --i) mantissa = mantissa << 8 | bytes[i];
  int exponent = (bytes[8] | (bytes[9] & 0x7F) << 8);
  bool negative = (bytes[9] & 0x80) != 0;
  double value;
  if (exponent == 0x7FFF) {
    // The shift drops bit 63, so that only the fraction bits tell infinity from NaN.
    value = (mantissa << 1) == 0 ? HUGE_VAL : std::nan("");
  } else {
    value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  }
  return negative ? -value : value;
}

void DoubleToExtended(double value, uint8_t bytes[10]) {
  std::memset(bytes, 0, 10);
  bool negative = std::signbit(value);
  int exponent = 0;
  uint64_t mantissa = 0;
  if (std::isnan(value)) {
    exponent = 0x7FFF;
    mantissa = 0xC000000000000000u;
  } else if (std::isinf(value)) {
    exponent = 0x7FFF;
    mantissa = 0x8000000000000000u;
  } else if (value != 0) {
    int binary_exponent;
    double fraction = std::frexp(std::fabs(value), &binary_exponent);  // [0.5, 1)
    // A fraction of at least 0.5 scaled by 2^64 sets bit 63, the stored leading 1. The exponent
    // then needs the - 1 below: 1.0 is 0.5 * 2^1 and must store 16383.
    mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
    exponent = binary_exponent - 1 + 16383;
  }
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(mantissa >> (8 * i));
  bytes[8] = static_cast<uint8_t>(exponent);
  bytes[9] = static_cast<uint8_t>((exponent >> 8) | (negative ? 0x80 : 0));
}

std::string FormatC(terminal::SegmentView ds, std::string_view format, StackArgs& args) {
  std::string out;
  size_t i = 0;
  while (i < format.size() && out.size() < kFormatLimit) {
    char ch = format[i++];
    if (ch != '%') {
      out.push_back(ch);
      continue;
    }
    Directive directive;
    while (i < format.size() && std::strchr("-+ #0", format[i]) != nullptr) directive.flags.push_back(format[i++]);
    if (i < format.size() && format[i] == '*') {
      ++i;
      int width = static_cast<int16_t>(args.Word());
      if (width < 0) {
        directive.flags.push_back('-');
        width = -width;
      }
      directive.width = width;
    } else {
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        directive.width = std::min(directive.width * 10 + (format[i++] - '0'), kWidthLimit);
      }
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      directive.precision = 0;
      if (i < format.size() && format[i] == '*') {
        ++i;
        int precision = static_cast<int16_t>(args.Word());
        directive.precision = precision < 0 ? -1 : precision;
      } else {
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
          directive.precision = std::min(directive.precision * 10 + (format[i++] - '0'), kPrecisionLimit);
        }
      }
    }
    // Digits in the format are already held to the limits; this cuts the values that came from *
    // arguments.
    directive.width = std::min(directive.width, kWidthLimit);
    directive.precision = std::min(directive.precision, kPrecisionLimit);
    while (i < format.size() && std::strchr("hlLNF", format[i]) != nullptr) {
      char size = format[i++];
      if (size != 'N') directive.size = size;
    }
    // A directive cut short by the end of the format prints nothing, so "end%" gives "end".
    if (i >= format.size()) break;
    directive.conversion = format[i++];
    switch (directive.conversion) {
      case 'd':
      case 'i': {
        long value = directive.size == 'l' ? static_cast<int32_t>(args.Long()) : static_cast<int16_t>(args.Word());
        out += Print(HostFormat(directive, "l", 'd'), value);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long value = directive.size == 'l' ? args.Long() : args.Word();
        out += Print(HostFormat(directive, "l", directive.conversion), value);
        break;
      }
      case 'c':
        out += Pad(std::string(1, static_cast<char>(args.Word())), directive);
        break;
      case 's': {
        // A far pointer lies offset first, so the segment word is taken after this one.
        uint16_t offset = args.Word();
        std::string text = directive.size == 'F' ? ds.memory().ReadText(args.Word(), offset) : ReadCText(ds, offset);
        if (directive.precision >= 0 && text.size() > static_cast<size_t>(directive.precision)) {
          text.resize(static_cast<size_t>(directive.precision));
        }
        out += Pad(std::move(text), directive);
        break;
      }
      case 'p': {
        uint16_t offset = args.Word();
        std::string text = Print("%04X", static_cast<unsigned>(offset));
        if (directive.size == 'F') text = Print("%04X", static_cast<unsigned>(args.Word())) + ":" + text;
        out += Pad(std::move(text), directive);
        break;
      }
      case 'n': {
        uint16_t offset = args.Word();
        if (offset == 0) break;
        uint16_t count = static_cast<uint16_t>(out.size());
        if (directive.size == 'l') {
          ds.SetDword(offset, static_cast<uint32_t>(out.size()));
        } else {
          ds.SetWord(offset, count);
        }
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G': {
        double value = directive.size == 'L' ? args.LongDouble() : args.Double();
        out += Print(HostFormat(directive, "", directive.conversion), value);
        break;
      }
      default:
        out.push_back(directive.conversion);  // "%%" and conversions the library does not know
        break;
    }
  }
  // The loop tests the limit only between steps, so the last conversion can run past it.
  if (out.size() > kFormatLimit) out.resize(kFormatLimit);
  return out;
}

}  // namespace engine
