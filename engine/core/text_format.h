// The engine's bounded text formatter and its number-to-text helpers.
//
// The engine log formats its lines with these rather than with the C
// library's formatter, so that a line can never overrun its buffer. The
// formatter knows only %%, %c, %d, %u, %s, %x, %X (with 'l' for %ld and %lu);
// any other conversion writes "[<letter>?]" and ends the text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Where a format takes its arguments from: a stream of 16-bit words, as job
// code pushes them, and the texts that %s words address.
class FormatArgs {
 public:
  virtual ~FormatArgs() = default;
  virtual uint16_t NextWord() = 0;
  // The zero-terminated text that a %s argument word addresses.
  virtual std::string Text(uint16_t word) = 0;
};

// One argument of a host-side format call: an int is one word, a long two
// (low word first), a text is passed by reference.
class FormatValue {
 public:
  FormatValue(int value) : kind_(Kind::kWord), number_(value) {}
  FormatValue(unsigned value) : kind_(Kind::kWord), number_(static_cast<long>(value)) {}
  FormatValue(long value) : kind_(Kind::kLong), number_(value) {}
  FormatValue(std::string_view text) : kind_(Kind::kText), text_(text) {}
  FormatValue(const char* text) : kind_(Kind::kText), text_(text) {}
  FormatValue(const std::string& text) : kind_(Kind::kText), text_(text) {}

 private:
  friend class HostFormatArgs;
  enum class Kind { kWord, kLong, kText };
  Kind kind_;
  long number_ = 0;
  std::string_view text_;
};

// Host values as the word stream that FormatText reads.
class HostFormatArgs : public FormatArgs {
 public:
  HostFormatArgs(std::initializer_list<FormatValue> values);
  uint16_t NextWord() override;
  std::string Text(uint16_t word) override;

 private:
  std::vector<uint16_t> words_;
  std::vector<std::string> texts_;
  size_t next_ = 0;
};

// Formats into `out` (replacing its contents) at most `size` characters and
// returns their count; a size of 0 or less gives 0 and an empty text.
int FormatText(std::string& out, int size, std::string_view format, FormatArgs& args);

// Decimal text of a 16-bit or 32-bit signed value ("-1", "0", "32767").
std::string IntToText(int16_t value);
std::string LongToText(int32_t value);
// Four upper-case hexadecimal digits, leading zeros kept.
std::string WordToHex(uint16_t value);
// At most n - 1 characters of src, always terminated: the text that arrives.
std::string_view CopyTextN(std::string_view src, int n);

}  // namespace engine
