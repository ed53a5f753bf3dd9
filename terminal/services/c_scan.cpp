// scanf's engine: the conversions of the 16-bit library, storing through
// near pointers taken from the job's arguments.
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "terminal/services/arithmetic.h"
#include "terminal/services/c_format.h"
#include "terminal/services/segment_access.h"

namespace engine {
namespace {

constexpr size_t kFieldLimit = 512;  // characters one conversion may take

bool IsSpace(int ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// Returns the first character that is not white space, already taken from the input, or a negative
// value at the end. The caller has to use it or give it back.
int SkipSpace(ScanInput& input) {
  int ch = input.Get();
  while (ch >= 0 && IsSpace(ch)) ch = input.Get();
  return ch;
}

// The characters of an integer in `base` (0: by its prefix), at most `width`.
std::string TakeInteger(ScanInput& input, int first, size_t width, int& base) {
  std::string text;
  int ch = first;
  // Keeps the current character and reads the next. Once the width is used up, ch becomes -1
  // instead, so nothing beyond the field is read and nothing is given back at the end.
  auto take = [&] {
    text.push_back(static_cast<char>(ch));
    ch = text.size() < width ? input.Get() : -1;
  };
  if (ch == '+' || ch == '-') take();
  // The prefix decides an open base: "0x1F" is read as base 16 and "017" as base 8. The caller
  // gets the base back through the reference, as strtoul needs the same one.
  if (ch == '0' && (base == 0 || base == 16)) {
    take();
    if (ch == 'x' || ch == 'X') {
      base = 16;
      take();
    } else if (base == 0) {
      base = 8;
    }
  }
  if (base == 0) base = 10;
  while (ch >= 0 && std::isxdigit(ch) && (std::isdigit(ch) ? ch - '0' : std::tolower(ch) - 'a' + 10) < base) take();
  // The character that ended the number belongs to what follows, such as the ',' in "12,7".
  if (ch >= 0) input.Unget(ch);
  return text;
}

// Takes characters by shape only: sign, digits, point, digits, exponent. The result may hold no
// digit at all, as with a lone "-", which the caller must check.
std::string TakeFloat(ScanInput& input, int first, size_t width) {
  std::string text;
  int ch = first;
  auto take = [&] {
    text.push_back(static_cast<char>(ch));
    ch = text.size() < width ? input.Get() : -1;
  };
  if (ch == '+' || ch == '-') take();
  while (ch >= 0 && std::isdigit(ch)) take();
  if (ch == '.') {
    take();
    while (ch >= 0 && std::isdigit(ch)) take();
  }
  if ((ch == 'e' || ch == 'E') && !text.empty()) {
    take();
    if (ch == '+' || ch == '-') take();
    while (ch >= 0 && std::isdigit(ch)) take();
  }
  if (ch >= 0) input.Unget(ch);
  return text;
}

// A scan set: its characters and ranges like a-z ('-' first or last is itself).
bool InSet(const std::string& set, uint8_t ch) {
  for (size_t i = 0; i < set.size(); ++i) {
    uint8_t first = static_cast<uint8_t>(set[i]);
    // A range needs a character after the '-'. In "a-c-" the first three form a range, and the
    // last '-' stands for itself.
    if (i + 2 < set.size() && set[i + 1] == '-') {
      if (ch >= first && ch <= static_cast<uint8_t>(set[i + 2])) return true;
      i += 2;
    } else if (ch == first) {
      return true;
    }
  }
  return false;
}

// Counts the characters taken, for %n.
class CountingInput : public ScanInput {
 public:
  explicit CountingInput(ScanInput& input) : input_(input) {}
  int Get() override {
    int ch = input_.Get();
    // The end of input is no character and must not be counted.
    if (ch >= 0) ++count_;
    return ch;
  }
  void Unget(int ch) override {
    // A character given back was counted when it was read, so %n sees only what the scan really
    // used.
    --count_;
    input_.Unget(ch);
  }
  int count() const { return count_; }

 private:
  ScanInput& input_;
  int count_ = 0;
};

}  // namespace

// Walks the format once and returns the number of values stored, or -1 if the input ends before a
// conversion succeeded. "%d,%d" on "12,x" stores 12, matches the comma, fails on 'x' and returns
// 1. A suppressed conversion takes input but neither an argument nor a place in the count.
int ScanC(terminal::SegmentView ds, std::string_view format, ScanInput& source, StackArgs& args) {
  CountingInput input(source);
  int stored = 0;
  bool converted = false;  // a conversion took input (EOF only counts before)
  size_t i = 0;
  while (i < format.size()) {
    char fc = format[i++];
    // White space in the format matches a run of any length, also none.
    if (IsSpace(static_cast<unsigned char>(fc))) {
      int ch = SkipSpace(input);
      if (ch >= 0) input.Unget(ch);
      continue;
    }
    if (fc != '%' || (i < format.size() && format[i] == '%')) {
      if (fc == '%') ++i;
      int ch = input.Get();
      if (ch != static_cast<unsigned char>(fc)) {
        if (ch < 0) return converted ? stored : -1;
        input.Unget(ch);
        return stored;
      }
      continue;
    }
    bool suppress = false;
    if (i < format.size() && format[i] == '*') {
      suppress = true;
      ++i;
    }
    size_t width = 0;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
      // The limit applies after each digit, so a long row of digits cannot overflow: a width of
      // 99999 becomes 512.
      width = std::min(width * 10 + static_cast<size_t>(format[i++] - '0'), kFieldLimit);
    }
    char size = 0;
    while (i < format.size() && std::strchr("hlLNF", format[i]) != nullptr) {
      char letter = format[i++];
      // N and F are read over without changing the size.
      if (letter != 'N' && letter != 'F') size = letter;
    }
    if (i >= format.size()) break;
    char conversion = format[i++];
    std::string set;
    bool negated = false;
    if (conversion == '[') {
      if (i < format.size() && format[i] == '^') {
        negated = true;
        ++i;
      }
      // A ']' right at the start is a member of the set, not its end, as in "%[]a]".
      if (i < format.size() && format[i] == ']') set.push_back(format[i++]);
      while (i < format.size() && format[i] != ']') set.push_back(format[i++]);
      if (i < format.size()) ++i;
    }
    // Handled before any input is read, so %n also works at the end of the input. It is not added
    // to the result.
    if (conversion == 'n') {
      uint16_t pointer = suppress ? 0 : args.Word();
      if (pointer != 0 && size == 'l') {
        ds.SetDword(pointer, static_cast<uint32_t>(input.count()));
      } else if (pointer != 0) {
        ds.SetWord(pointer, static_cast<uint16_t>(input.count()));
      }
      continue;
    }
    int ch;
    // %c and %[ take white space as data; the other conversions skip it first.
    if (conversion == 'c' || conversion == '[') {
      ch = input.Get();
    } else {
      ch = SkipSpace(input);
    }
    if (ch < 0) return converted ? stored : -1;
    const size_t limit = width == 0 ? (conversion == 'c' ? 1 : kFieldLimit) : width;
    uint16_t pointer = suppress ? 0 : args.Word();
    switch (conversion) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
      case 'p': {
        int base = conversion == 'i' ? 0 : conversion == 'o' ? 8 : (conversion == 'd' || conversion == 'u') ? 10 : 16;
        std::string text = TakeInteger(input, ch, limit, base);
        char* end = nullptr;
        unsigned long value = std::strtoul(text.c_str(), &end, base);
        // A field without a usable number, such as a lone sign, ends the scan.
        if (text.empty() || end == text.c_str() || (text.size() == 1 && (text[0] == '+' || text[0] == '-'))) {
          return stored;
        }
        converted = true;
        if (pointer != 0) {
          if (size == 'l') {
            ds.SetDword(pointer, static_cast<uint32_t>(value));
          } else {
            // A negative number keeps its sign in the low bits: "-5" is stored as 0xFFFB.
            ds.SetWord(pointer, static_cast<uint16_t>(value));
          }
          ++stored;
        }
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G': {
        std::string text = TakeFloat(input, ch, limit);
        if (text.find_first_of("0123456789") == std::string::npos) return stored;
        double value = std::strtod(text.c_str(), nullptr);
        converted = true;
        if (pointer != 0) {
          if (size == 'l') {
            // A double goes out as two double words, the low half at the lower address.
            ds.SetDword(pointer, static_cast<uint32_t>(std::bit_cast<uint64_t>(value)));
            ds.SetDword(static_cast<uint16_t>(pointer + 4), static_cast<uint32_t>(std::bit_cast<uint64_t>(value) >> 32));
          } else if (size == 'L') {
            uint8_t bytes[10];
            DoubleToExtended(value, bytes);
            WriteBlock(ds, pointer, bytes);
          } else {
            ds.SetDword(pointer, std::bit_cast<uint32_t>(NarrowToFloat(value)));
          }
          ++stored;
        }
        break;
      }
      case 'c':
      case 's':
      case '[': {
        std::string text;
        auto accepts = [&](int c) {
          if (conversion == 'c') return true;
          if (conversion == 's') return !IsSpace(c);
          // Comparing with `negated` turns the answer round for a set that starts with '^'.
          return InSet(set, static_cast<uint8_t>(c)) != negated;
        };
        while (ch >= 0 && accepts(ch)) {
          text.push_back(static_cast<char>(ch));
          // Leaves before another character is read. At the limit ch is therefore the last one
          // stored, and the test after the loop must not give it back.
          if (text.size() >= limit) break;
          ch = input.Get();
        }
        if (text.size() < limit && ch >= 0) input.Unget(ch);
        if (text.empty()) return stored;
        converted = true;
        if (pointer != 0) {
          std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
          // %c stores just the characters it took; %s and %[ are written as a text.
          if (conversion == 'c') {
            WriteBlock(ds, pointer, bytes);
          } else {
            WriteCText(ds, pointer, text);
          }
          ++stored;
        }
        break;
      }
      default:
        // An unknown conversion ends the scan with what was stored so far.
        return stored;
    }
  }
  return stored;
}

}  // namespace engine
