#include "tools/jobgen/text_charset.h"

#include <iconv.h>

#include <algorithm>
#include <vector>

namespace jobgen {

std::string_view TextCharsetOf(int language) {
  switch (language) {
    case 1: return "GB2312";
    case 2: return "SHIFT_JIS";
    default: return {};
  }
}

bool ConvertText(std::string_view charset, std::string_view utf8, std::string* out, std::string* err) {
  if (charset.empty() || std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; })) {
    *out = std::string(utf8);
    return true;
  }
  iconv_t converter = iconv_open(std::string(charset).c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    *err = "no converter from UTF-8 to " + std::string(charset);
    return false;
  }
  std::string in(utf8);
  std::vector<char> buffer(in.size() * 2 + 8);
  char* in_at = in.data();
  size_t in_left = in.size();
  char* out_at = buffer.data();
  size_t out_left = buffer.size();
  size_t done = iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  if (done == static_cast<size_t>(-1) || in_left != 0) {
    *err = "the text is not UTF-8 or holds a character that " + std::string(charset) + " lacks (at byte " +
           std::to_string(in.size() - in_left) + ")";
    return false;
  }
  out->assign(buffer.data(), buffer.size() - out_left);
  return true;
}

}  // namespace jobgen
