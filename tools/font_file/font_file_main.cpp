// font-file --charset gb2312|shift_jis -o FILE [--hex FILE]...
//   writes the double-byte font file of the character set (taskel.ccb) with
//   every code that GNU Unifont has a glyph for;
// font-file --halfwidth -o FILE [--hex FILE]...
//   writes the 64 half-width katakana glyphs (japfont.bmp);
// font-file --terminal-glyphs -o FILE [--hex FILE]... [--pcf FILE]
//   writes the C++ source of the terminal's built-in glyphs of code page
//   437: Unifont for the large font, misc-fixed 5x7 (xfonts-base) for the
//   small; a font that is missing leaves its table blank, with a warning.
// The glyphs come from /usr/share/unifont/unifont.hex, for Japanese with
// unifont_jp.hex over it; --hex names other files (later ones win).
// Exit status: 0 written, 1 a failure, 2 a usage error.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/font_file/font_file.h"
#include "tools/font_file/pcf_font.h"
#include "tools/font_file/terminal_glyphs.h"

namespace {

constexpr char kUsage[] =
    "usage: font-file --charset gb2312|shift_jis -o FILE [--hex FILE]...\n"
    "       font-file --halfwidth -o FILE [--hex FILE]...\n"
    "       font-file --terminal-glyphs -o FILE [--hex FILE]... [--pcf FILE]\n";
constexpr char kUnifont[] = "/usr/share/unifont/unifont.hex";
constexpr char kUnifontJapanese[] = "/usr/share/unifont/unifont_jp.hex";
constexpr char kMiscFixed[] = "/usr/share/fonts/X11/misc/5x7.pcf.gz";

// Writes `text` (any bytes) to the file `output`; 1, with a message, when it
// cannot.
int WriteText(const std::string& output, const std::string& text) {
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "font-file: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}

// The built-in glyphs: blank tables where a font is missing.
int TerminalGlyphs(const std::string& output, const std::vector<std::string>& hex_files, const std::string& pcf) {
  font_file::HexFont large;
  for (const std::string& name : hex_files) {
    std::ifstream in(name);
    std::string err;
    if (!in || !font_file::ReadHex(in, &large, &err)) {
      std::fprintf(stderr, "font-file: warning: no large glyphs from %s (Debian package unifont)\n", name.c_str());
      large.clear();
      break;
    }
  }
  font_file::PcfFont small;
  std::vector<uint8_t> bytes;
  std::string err;
  if (!font_file::ReadMaybeGzip(pcf, &bytes) || !font_file::ReadPcf(bytes, &small, &err)) {
    std::fprintf(stderr, "font-file: warning: no small glyphs from %s (Debian package xfonts-base) %s\n",
                 pcf.c_str(), err.c_str());
    small = {};
  }
  return WriteText(output, font_file::BuiltinGlyphsSource(large, small));
}

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string charset;
  std::string output;
  bool halfwidth = false;
  bool terminal_glyphs = false;
  std::string pcf = kMiscFixed;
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
    } else if (arg == "--pcf" && has_value) {
      pcf = argv[++i];
    } else if (arg == "--terminal-glyphs") {
      terminal_glyphs = true;
    } else if (arg == "--halfwidth") {
      halfwidth = true;
    } else if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      return Usage();
    }
  }
  if (terminal_glyphs && !output.empty() && !halfwidth && charset.empty()) {
    if (hex_files.empty()) hex_files.push_back(kUnifont);
    return TerminalGlyphs(output, hex_files, pcf);
  }
  if (output.empty() || terminal_glyphs || halfwidth == !charset.empty()) return Usage();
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
  if (WriteText(output, std::string(bytes.begin(), bytes.end())) != 0) return 1;
  std::printf("%s: %zu glyphs\n", output.c_str(), count);
  return 0;
}
