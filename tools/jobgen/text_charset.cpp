#include "tools/jobgen/text_charset.h"

#include <iconv.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace jobgen {

std::string_view TextCharsetOf(int language) {
  switch (language) {
    case 1: return "GB2312";
    case 2: return "SHIFT_JIS";
    default: return {};
  }
}

namespace {

// `in` from `from` to `to`; false when a converter is missing or `in` is no
// text in `from` that `to` holds.
bool Iconv(const std::string& to, const std::string& from, std::string_view in, std::string* out, size_t* stopped) {
  iconv_t converter = iconv_open(to.c_str(), from.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  std::string copy(in);
  std::vector<char> buffer(copy.size() * 4 + 8);
  char* in_at = copy.data();
  size_t in_left = copy.size();
  char* out_at = buffer.data();
  size_t out_left = buffer.size();
  size_t done = iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  *stopped = copy.size() - in_left;
  if (done == static_cast<size_t>(-1) || in_left != 0) return false;
  out->assign(buffer.data(), buffer.size() - out_left);
  return true;
}

}  // namespace

bool ConvertText(std::string_view charset, std::string_view utf8, std::string* out, std::string* err) {
  if (charset.empty() || std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; })) {
    *out = std::string(utf8);
    return true;
  }
  size_t stopped = 0;
  if (!Iconv(std::string(charset), "UTF-8", utf8, out, &stopped)) {
    iconv_t probe = iconv_open(std::string(charset).c_str(), "UTF-8");
    if (probe == reinterpret_cast<iconv_t>(-1)) {
      *err = "no converter from UTF-8 to " + std::string(charset);
      return false;
    }
    iconv_close(probe);
    *err = "the text is not UTF-8 or holds a character that " + std::string(charset) + " lacks (at byte " +
           std::to_string(stopped) + ")";
    return false;
  }
  return true;
}

std::optional<std::string> TextToUtf8(std::string_view charset, std::string_view text) {
  std::string out;
  size_t stopped = 0;
  if (!Iconv("UTF-8", std::string(charset), text, &out, &stopped)) return std::nullopt;
  return out;
}

}  // namespace jobgen
