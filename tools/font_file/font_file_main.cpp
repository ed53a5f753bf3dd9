// font-file --charset gb2312|shift_jis -o FILE [--hex FILE]...
//   writes the double-byte font file of the character set (taskel.ccb) with
//   every code that GNU Unifont has a glyph for;
// font-file --halfwidth -o FILE [--hex FILE]...
//   writes the 64 half-width katakana glyphs (japfont.bmp).
// The glyphs come from /usr/share/unifont/unifont.hex, for Japanese with
// unifont_jp.hex over it; --hex names other files (later ones win).
// Exit status: 0 written, 1 a failure, 2 a usage error.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/font_file/font_file.h"

namespace {

constexpr char kUsage[] =
    "usage: font-file --charset gb2312|shift_jis -o FILE [--hex FILE]...\n"
    "       font-file --halfwidth -o FILE [--hex FILE]...\n";
constexpr char kUnifont[] = "/usr/share/unifont/unifont.hex";
constexpr char kUnifontJapanese[] = "/usr/share/unifont/unifont_jp.hex";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string charset;
  std::string output;
  bool halfwidth = false;
  std::vector<std::string> hex_files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--charset" && has_value) {
      charset = argv[++i];
    } else if (arg == "-o" && has_value) {
      output = argv[++i];
    } else if (arg == "--hex" && has_value) {
      hex_files.push_back(argv[++i]);
    } else if (arg == "--halfwidth") {
      halfwidth = true;
    } else if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      return Usage();
    }
  }
  if (output.empty() || halfwidth == !charset.empty()) return Usage();
  if (!halfwidth && charset != "gb2312" && charset != "shift_jis") return Usage();
  const font_file::Charset set = charset == "gb2312" ? font_file::Charset::kGb2312 : font_file::Charset::kShiftJis;
  if (hex_files.empty()) {
    hex_files.push_back(kUnifont);
    if (!halfwidth && set == font_file::Charset::kShiftJis) hex_files.push_back(kUnifontJapanese);
  }

  font_file::HexFont font;
  for (const std::string& name : hex_files) {
    std::ifstream in(name);
    std::string err;
    if (!in) {
      std::fprintf(stderr, "font-file: cannot read %s (Debian package unifont)\n", name.c_str());
      return 1;
    }
    if (!font_file::ReadHex(in, &font, &err)) {
      std::fprintf(stderr, "font-file: %s: %s\n", name.c_str(), err.c_str());
      return 1;
    }
  }
  size_t count = 64;
  std::vector<uint8_t> bytes = halfwidth ? font_file::BuildHalfWidth(font) : font_file::BuildWideFont(set, font, &count);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "font-file: cannot write %s\n", output.c_str());
    return 1;
  }
  std::printf("%s: %zu glyphs\n", output.c_str(), count);
  return 0;
}
