/*
 * Turns host values into a stream of 16-bit words and formats text from such a stream within a
 * size limit. The HostFormatArgs constructor flattens the values; FormatText then walks the format
 * once and pulls words through NextWord as the conversions need them. Arguments are matched by
 * position alone, so each conversion has to take exactly the words its value was stored as.
 */
#include "engine/core/text_format.h"

#include <algorithm>
#include <cctype>

namespace engine {

HostFormatArgs::HostFormatArgs(std::initializer_list<FormatValue> values) {
  for (const FormatValue& value : values) {
    switch (value.kind_) {
      case FormatValue::Kind::kWord:
        words_.push_back(static_cast<uint16_t>(value.number_));
        break;
      case FormatValue::Kind::kLong:
        words_.push_back(static_cast<uint16_t>(value.number_));
        // Made unsigned before the shift, so the high word is plain bits: -70000 is 0xFFFEEE90 and
        // gives 0xEE90, then 0xFFFE.
        words_.push_back(static_cast<uint16_t>(static_cast<uint32_t>(value.number_) >> 16));
        break;
      case FormatValue::Kind::kText:
        // The word of a text is its index in texts_, which Text() looks up again.
        words_.push_back(static_cast<uint16_t>(texts_.size()));
        texts_.emplace_back(value.text_);
        break;
    }
  }
}

// Past the end it answers 0, so a format with too many conversions reads zeros, not foreign
// memory.
uint16_t HostFormatArgs::NextWord() { return next_ < words_.size() ? words_[next_++] : 0; }

std::string HostFormatArgs::Text(uint16_t word) {
  return word < texts_.size() ? texts_[word] : std::string();
}

std::string IntToText(int16_t value) { return std::to_string(value); }

std::string LongToText(int32_t value) { return std::to_string(value); }

std::string WordToHex(uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(4, '0');
  for (int i = 3; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 0xF];
  return text;
}

std::string_view CopyTextN(std::string_view src, int n) {
  // n counts the terminator: n = 3 keeps two characters. Returning here for n below 1 also keeps n
  // - 1 from wrapping to a huge size.
  if (n <= 1) return {};
  return src.substr(0, std::min<size_t>(src.size(), static_cast<size_t>(n - 1)));
}

int FormatText(std::string& out, int size, std::string_view format, FormatArgs& args) {
  out.clear();
  if (size <= 0) return 0;
  const size_t limit = static_cast<size_t>(size);
  auto append = [&](std::string_view text) {
    // `out` never grows beyond `limit`, so the subtraction cannot wrap.
    out.append(text.substr(0, std::min(text.size(), limit - out.size())));
  };
  size_t i = 0;
  while (i < format.size() && out.size() < limit) {
    char ch = format[i++];
    if (ch != '%') {
      out.push_back(ch);
      continue;
    }
    // Skip flags, widths and precisions up to the conversion letter; an 'l'
    // among them asks for a long argument.
    bool is_long = false;
    char conversion = 0;
    while (i < format.size()) {
      char c = format[i++];
      if (c == 'l') {
        is_long = true;
      } else if (c == '%' || std::isalpha(static_cast<unsigned char>(c))) {
        conversion = c;
        break;
      }
    }
    if (conversion == 0) break;  // the format ended inside a conversion
    switch (conversion) {
      case '%':
        append("%");
        break;
      case 'c':
        // Only the low byte counts: 0x16B prints 'k' (0x6B).
        append(std::string(1, static_cast<char>(args.NextWord() & 0xFF)));
        break;
      case 'd':
      case 'u': {
        uint32_t value = args.NextWord();
        if (is_long) value |= uint32_t{args.NextWord()} << 16;
        if (conversion == 'u') {
          append(std::to_string(is_long ? value : value & 0xFFFF));
        } else {
          append(is_long ? LongToText(static_cast<int32_t>(value))
                         : IntToText(static_cast<int16_t>(value)));
        }
        break;
      }
      case 's':
        // With size 5 and "ab" written, 3 places are left and %s fills 2 of them, one being kept
        // for the terminator.
        append(CopyTextN(args.Text(args.NextWord()), static_cast<int>(limit - out.size())));
        break;
      case 'x':
      case 'X':
        if (is_long) {
          // Both words of the long are taken though not printed, so that the next conversion finds
          // its own argument.
          args.NextWord();
          args.NextWord();
          append("[lX?]");
        } else {
          append(WordToHex(args.NextWord()));
        }
        break;
      default:
        append(std::string{'[', conversion, '?', ']'});
        return static_cast<int>(out.size());
    }
  }
  return static_cast<int>(out.size());
}

}  // namespace engine
