#include "tools/jobgen/decompiler.h"

#include <algorithm>
#include <cstdio>

#include "tools/jobgen/decompiler_internal.h"
#include "tools/jobgen/job_builder.h"
#include "tools/jobgen/text_charset.h"

namespace jobgen {
namespace decompile {
namespace {

// The stub's command as jobgen writes it for `name`.
constexpr std::string_view kCommandPrefix = "taskel.exe ";
constexpr std::string_view kCommandSuffix = " /lw /ff";
constexpr uint16_t kStackAboveImage = 0xE0;
// Adding 15 before the division rounds a partly used 16-byte paragraph up to a whole one.
constexpr uint16_t kExtraParagraphs = (kCodeFileOffset + kStackAboveImage + 15) / 16;

// One byte of a text in double quotes: ASCII that shows as itself, the
// others as escapes.
std::string EscapedByte(uint8_t c) {
  switch (c) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\\': return "\\\\";
    case '"': return "\\\"";
    case 0: return "\\0";
    default: break;
  }
  // From space to tilde; the quote and the backslash also lie in this range, so the switch has to
  // catch them first.
  if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", c);
  return hex;
}

// A character that a reader sees in a source: no control, no blank that
// looks like a space (no-break space) and no soft hyphen.
bool Visible(char32_t code) { return !(code < 0x20 || (code >= 0x7F && code <= 0xA0) || code == 0xAD); }

}  // namespace

// Four digits is a minimum width, not a limit: 0x2C gives 0x002C, while 0x12345 keeps its five
// digits. The buffer holds the eight digits of any 32-bit value.
std::string Hex4(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

std::string Hex2(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

std::string QuoteRaw(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) out += EscapedByte(static_cast<uint8_t>(c));
  return out + "\"";
}

std::string QuoteText(std::string_view bytes, std::string_view charset) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size();) {
    auto c = static_cast<uint8_t>(bytes[i]);
    std::optional<CharsetCharacter> character;
    // Only a byte from 0x80 up may begin a character of the charset, so ASCII quotes, backslashes
    // and controls go to EscapedByte. The lookup gets the whole rest of the text because a
    // character can take more than one byte.
    if (c >= 0x80 && !charset.empty()) character = CharacterAt(charset, bytes.substr(i));
    if (character && Visible(character->code)) {
      out += character->utf8;
      // Skips all bytes of the character, so a trailing byte that looks like ASCII is not read
      // again as a character of its own.
      i += character->length;
    } else {
      // An unknown or invisible character gives up just its first byte here, and decoding starts
      // afresh at the next one.
      out += EscapedByte(c);
      ++i;
    }
  }
  return out + "\"";
}

std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto u = static_cast<uint8_t>(c);
    if (u < 0x20 || u == 0x7F) {
      // Hex2 puts 0x in front, which substr(2) cuts off: a newline becomes \x0A. Backslashes and
      // bytes from 0x80 up pass unchanged, so the result suits comments but cannot be turned back
      // into the bytes.
      out += "\\x" + Hex2(u).substr(2);
    } else {
      out += c;
    }
  }
  return out;
}

bool IsIdentifier(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Works byte by byte, so a character of two bytes gives two underscores, and different texts can
// end up with the same name ("A B" and "A-B" both give A_B). A leading digit gets an n in front:
// "2nd" gives n2nd.
std::string Identifier(std::string_view text) {
  std::string out;
  for (char c : text) {
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out += word ? c : '_';
  }
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(0, "n");
  return out;
}

// The view points into the tables' own data and is valid only as long as they are. A range outside
// the job data gives an empty view.
std::string_view JobView::DataBytes(uint32_t address, uint32_t length) const {
  if (!t.InData(address, length)) return {};
  return std::string_view(reinterpret_cast<const char*>(t.parts.data.data()) + (address - kJobDataBase), length);
}

std::string JobName(const JobView& job) {
  // Cuts at the first dot, not the last: MENU.V2.EXE gives MENU. A name that begins with a dot
  // leaves an empty stem, which becomes JOB.
  std::string stem = job.file_name.substr(0, job.file_name.find('.'));
  return IsIdentifier(stem) ? stem : Identifier(stem.empty() ? "JOB" : stem);
}

std::string FileLayoutLines(const JobView& job) {
  const JobFileParts& parts = job.t.parts;
  std::string out;
  auto line = [&out](const std::string& text) { out += "  " + text + "\n"; };
  // The command: jobgen's own for a name it accepts, else as it stands.
  const uint8_t* stub = parts.code.data() + kStubCommandText;
  // Copies the whole fixed-size field with its NULs, since the bytes after the first NUL decide
  // below whether the short form can reproduce it.
  std::string command(reinterpret_cast<const char*>(stub), kStubCommandTextSize);
  std::string shown = command.substr(0, command.find('\0'));
  bool padded = std::all_of(command.begin() + static_cast<std::ptrdiff_t>(shown.size()), command.end(),
                            [](char c) { return c == 0; });
  std::string name;
  // The size test also keeps prefix and suffix from sharing a space. "taskel.exe /lw /ff" passes
  // both text tests with 18 characters, but the two parts need 19, and the length subtracted below
  // would wrap around.
  if (shown.starts_with(kCommandPrefix) && shown.ends_with(kCommandSuffix) &&
      shown.size() > kCommandPrefix.size() + kCommandSuffix.size()) {
    name = shown.substr(kCommandPrefix.size(), shown.size() - kCommandPrefix.size() - kCommandSuffix.size());
  }
  // The last 1 keeps room for the NUL. A field filled to its end has no NUL and counts as padded,
  // so this limit is what sends it to the command form.
  bool plain_name = !name.empty() && name.size() <= kStubCommandTextSize - kCommandPrefix.size() - kCommandSuffix.size() - 1 &&
                    std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c <= '~' && c != '/'; });
  if (padded && plain_name) {
    line("file " + QuoteRaw(name));
  } else {
    // Only trailing NULs are dropped; those inside the text stay and are written as \0.
    std::string trimmed = command;
    while (!trimmed.empty() && trimmed.back() == 0) trimmed.pop_back();
    line("file " + QuoteRaw(job.file_name));
    line("command " + QuoteRaw(trimmed) + "  # the stub's command text as the file holds it");
  }
  const JobHeader& h = parts.header;
  // The image size that the header fields are compared with. Each setting below is written only
  // when the file's value differs from the one derived here.
  uint32_t image = static_cast<uint32_t>(job.file.size() - kImageSizeShortfall);
  if (h.data_size != h.data_length) line("data_size " + std::to_string(h.data_size));
  if (h.clear_start != h.data_length) line("clear_start " + std::to_string(h.clear_start));
  if (h.clear_length != 0) line("clear_length " + std::to_string(h.clear_length));
  const DosHeader& dos = parts.dos;
  // Pages are 512 bytes, with the last one possibly partial: an image of 1300 bytes has 3 pages
  // and 276 bytes in the last, one of 1024 has 2 pages and 0. If either field differs, both are
  // written.
  if (dos.last_page_bytes != image % 512 || dos.pages != (image + 511) / 512) {
    line("pages " + std::to_string(dos.pages));
    line("last_page_bytes " + std::to_string(dos.last_page_bytes));
  }
  if (dos.min_extra_paragraphs != kExtraParagraphs) line("extra_paragraphs " + std::to_string(dos.min_extra_paragraphs));
  if (dos.sp != image + kStackAboveImage) line("stack " + Hex4(dos.sp));
  return out;
}

std::map<uint16_t, std::string> DataPieces(const JobView& job) {
  const JobTables& t = job.t;
  std::map<uint16_t, std::string> pieces;
  auto add = [&](uint32_t address, std::string what) {
    // A pointer outside the job data makes no piece, so each key of the map can serve as the start
    // of a data range.
    if (!t.InData(address)) return;
    // Several owners can point at one address; their names are joined in the order of the calls,
    // as in "message 0; message 3".
    std::string& text = pieces[static_cast<uint16_t>(address)];
    text += (text.empty() ? "" : "; ") + what;
  };
  uint32_t s = t.struct_address;
  for (int slot = 0; slot < kMessageCount; ++slot) add(t.Word(s + kStructMessages + 2 * slot), "message " + std::to_string(slot));
  add(t.Word(s + kStructNodeList), "node list");
  add(t.Word(s + kStructNodeTypeTable), "node type table");
  add(t.Word(s + kStructLinkTable), "link table");
  add(t.Word(s + kStructPropertyTable), "property table");
  add(s, "job struct");
  for (const ListedProperty& p : t.properties) {
    // This value is kept out of the map even if, read as a number, it would fall in the job data's
    // address range.
    if (p.type == static_cast<int>(NodeType::kProgram) && p.item == 1) continue;
    std::string what = "property " + std::to_string(p.type) + "/" + std::to_string(p.id) + "/" + std::to_string(p.item);
    if (p.type >= 1 && p.type <= 8) what += " (node " + t.NodeName(p.id) + ")";
    if (p.type == kKindTables && p.id == 0 && p.item == 1) what = "node name table";
    add(p.value, what);
  }
  return pieces;
}

std::string ImageSource(const JobView& job) {
  const JobTables& t = job.t;
  std::string out = "# " + job.file_name +
                    " as jobgen --decompile found it: jobgen's layout does not give this file, so the job data\n"
                    "# stands below as it is, piece by piece, and the code in the assembly form.\n";
  // Its nodes, links, records and properties as --check lists them.
  std::string listing = ListJob(t);
  // Cuts the listing between its two headings by their exact text. If ListJob words or orders them
  // differently, the tables are left out of the comment and the rest of the source is still
  // written.
  size_t from = listing.find("\nnodes\n"), to = listing.find("\ncode\n");
  if (from != std::string::npos && to != std::string::npos && from < to) {
    out += "#\n";
    std::string_view tables = std::string_view(listing).substr(from + 1, to - from - 1);
    for (size_t at = 0; at < tables.size();) {
      size_t end = tables.find('\n', at);
      if (end == std::string_view::npos) end = tables.size();
      std::string_view row = tables.substr(at, end - at);
      out += row.empty() ? "#\n" : "#   " + Printable(row) + "\n";
      at = end + 1;
    }
    out += "\n";
  }
  out += "job " + JobName(job) + " {\n" + FileLayoutLines(job) + "  image\n  entry struct_routine\n}\n\n";
  // The name must match the one in the entry line written above, because SplitCode labels the
  // routine with it.
  std::map<uint16_t, std::string> entries = {{t.struct_routine, "struct_routine"}};
  std::vector<CodeBlock> blocks = SplitCode(job, static_cast<uint16_t>(t.parts.code.size()), entries);
  std::map<uint16_t, std::string> pieces = DataPieces(job);
  // Operands stay plain addresses, so the code does not depend on any name; what lies there goes
  // into the comment. A known piece comes first, then a text of at most 40 bytes whose only
  // control character may be a newline.
  out += AssemblySource(job, blocks, [&pieces, &job](uint16_t address) {
    AddressText text{Hex4(address), ""};
    auto it = pieces.find(address);
    std::optional<std::string> bytes = job.TextAt(address);
    if (it != pieces.end()) {
      text.comment = it->second;
    } else if (bytes && !bytes->empty() && bytes->size() <= 40 &&
               std::all_of(bytes->begin(), bytes->end(), [](char c) { return static_cast<uint8_t>(c) >= 0x20 || c == '\n'; })) {
      text.comment = QuoteRaw(*bytes);
    }
    return text;
  });
  // The data, split at every piece start; a piece that is one text with its
  // NUL is written as the text.
  std::vector<uint16_t> starts;
  for (const auto& [address, what] : pieces) starts.push_back(address);
  // Without this start, bytes that lie before the first known piece would be missing from the
  // source.
  if (starts.empty() || starts.front() != kJobDataBase) starts.insert(starts.begin(), kJobDataBase);
  out += "\n";
  for (size_t i = 0; i < starts.size(); ++i) {
    uint32_t from = starts[i];
    // Each piece runs to the next start and the last one to the end of the data, so the ranges
    // join without gap or overlap.
    uint32_t to = i + 1 < starts.size() ? starts[i + 1] : job.DataEnd();
    auto it = pieces.find(static_cast<uint16_t>(from));
    std::string what = it == pieces.end() ? "not named by the job struct or a property" : it->second;
    std::string_view bytes = job.DataBytes(from, to - from);
    // The only NUL must be the last byte. A piece with two texts, or with bytes after the NUL, is
    // written as hex bytes instead.
    bool text = !bytes.empty() && bytes.back() == 0 && bytes.find('\0') == bytes.size() - 1 &&
                std::all_of(bytes.begin(), bytes.end() - 1, [](char c) { return static_cast<uint8_t>(c) >= 0x20 || c == '\n' || c == '\r' || c == '\t'; });
    out += "# " + Printable(what) + "\n";
    if (text) {
      out += "data " + Hex4(from) + " " + QuoteRaw(bytes) + "\n";
      continue;
    }
    // Sixteen bytes a line, each line with its own address: 20 bytes at 0x2C00 give lines at
    // 0x2C00 and 0x2C10.
    for (size_t at = 0; at < bytes.size(); at += 16) {
      out += "data " + Hex4(from + static_cast<uint32_t>(at)) + " bytes";
      for (size_t k = at; k < bytes.size() && k < at + 16; ++k) {
        out += (k == at ? " " : ", ") + Hex2(static_cast<uint8_t>(bytes[k]));
      }
      out += "\n";
    }
  }
  return out;
}

std::string DataLine(const std::string& at, std::span<const uint8_t> bytes, const std::string& what) {
  std::string line = "data " + at + " bytes";
  for (size_t k = 0; k < bytes.size(); ++k) line += (k == 0 ? " " : ", ") + Hex2(bytes[k]);
  return line + "  # " + (what.empty() ? "" : "in " + Printable(what) + ": ") + "bytes that no declaration sets\n";
}

std::string DataLines(const std::vector<Overlay>& overlays) {
  std::string out;
  for (const Overlay& overlay : overlays) out += DataLine(Hex4(overlay.address), overlay.bytes, overlay.what);
  return out;
}

namespace {

std::optional<std::vector<uint8_t>> Rebuild(const std::string& source, std::string* err) {
  std::optional<BuiltJob> built = BuildJobFromSource("decompiled.job", source, err);
  if (!built) return std::nullopt;
  return built->bytes;
}

// The runs of the job data where `built` differs from `file`, with what
// each lies in; nullopt when anything else differs.
std::optional<std::vector<Overlay>> Overlays(const JobView& job, const std::vector<uint8_t>& built) {
  std::span<const uint8_t> file = job.file;
  if (built.size() != file.size()) return std::nullopt;
  // The job data is the tail of the file, so its start follows from the two sizes.
  size_t data_start = file.size() - job.t.parts.data.size();
  std::map<uint16_t, std::string> pieces = DataPieces(job);
  // The tables and the struct's pointers are jobgen's to lay out: a file
  // that differs there has a layout of its own.
  const JobTables& t = job.t;
  uint32_t s = t.struct_address;
  // Half-open ranges. The struct fields between them, from kStructFont to kStructStartNode and
  // from kStructDecimals to kStructMessages, may still be overlaid.
  std::vector<std::pair<uint32_t, uint32_t>> tables = {
      {s + kStructNodeCount, s + kStructFont}, {s + kStructStartNode, s + kStructDecimals},
      {s + kStructMessages, s + kStructSize}};
  auto table = [&](uint32_t from, uint32_t length) { tables.emplace_back(from, from + length); };
  uint32_t list = t.Word(s + kStructNodeList);
  uint32_t list_end = list;
  while (t.InData(list_end) && t.Byte(list_end) != 0) ++list_end;
  // The list ends at a zero byte, and the added 1 takes that byte into the range.
  table(list, list_end + 1 - list);
  // One entry more than there are nodes: three nodes give 8 bytes. The link and property tables
  // below are measured the same way.
  table(t.Word(s + kStructNodeTypeTable), static_cast<uint32_t>(2 * (t.nodes.size() + 1)));
  table(t.Word(s + kStructLinkTable), static_cast<uint32_t>(kLinkRecordSize * (t.links.size() + 1)));
  table(t.Word(s + kStructPropertyTable), static_cast<uint32_t>(4 * (t.properties.size() + 1)));
  if (const ListedProperty* names = t.FindProperty(kKindTables, 0, 1)) {
    table(names->value, static_cast<uint32_t>(t.Text(names->value).value_or("").size() + 1));
  }
  std::vector<Overlay> out;
  for (size_t at = 0; at < file.size();) {
    if (built[at] == file[at]) {
      ++at;
      continue;
    }
    // A data line can set only job data, so a difference in the headers or the code rules this
    // source out.
    if (at < data_start) return std::nullopt;
    uint32_t differs = static_cast<uint32_t>(kJobDataBase + (at - data_start));
    for (const auto& [from, to] : tables) {
      if (differs >= from && differs < to) return std::nullopt;
    }
    size_t end = at;
    while (end < file.size() && built[end] != file[end] && end - at < 16) ++end;
    uint32_t address = static_cast<uint32_t>(kJobDataBase + (at - data_start));
    // The piece that holds the address is the last one starting at or before it. With pieces at
    // 0x2C00 and 0x2C20, address 0x2C10 finds the second, and the step back gives the first.
    auto piece = pieces.upper_bound(static_cast<uint16_t>(address));
    std::string what = piece == pieces.begin() ? "the job data" : std::prev(piece)->second;
    out.push_back({static_cast<uint16_t>(address), std::vector<uint8_t>(file.begin() + at, file.begin() + end), what});
    at = end;
  }
  return out;
}

}  // namespace

}  // namespace decompile

Decompiled DecompileJob(std::span<const uint8_t> file, std::string_view file_name) {
  using namespace decompile;
  Decompiled result;
  CheckReport report = CheckJobFile(file);
  if (!report.problems.empty()) {
    result.problems = std::move(report.problems);
    return result;
  }
  JobView job{report.tables, file, std::string(file_name), ""};
  // If the struct did not check out, its language byte is not read and the charset stays empty,
  // which makes QuoteText escape every byte beyond ASCII.
  if (job.t.struct_ok) job.charset = std::string(TextCharsetOf(job.t.Byte(job.t.struct_address + kStructLanguage)));
  std::string err;
  auto same = [&file](const std::optional<std::vector<uint8_t>>& built) {
    // Comparing with both end iterators checks the length too, so a build that is merely a prefix
    // of the file does not pass. A failed build counts as different.
    return built && std::equal(built->begin(), built->end(), file.begin(), file.end());
  };
  // A source that rebuilds the file as it is, or with data lines for the
  // bytes that no declaration sets.
  auto attempt = [&](std::optional<std::string> (*write)(const JobView&, const std::vector<Overlay>&)) {
    std::optional<std::string> source = write(job, {});
    if (!source) return false;
    std::optional<std::vector<uint8_t>> built = Rebuild(*source, &err);
    // The second round is only for a source that built but gave other bytes; a source that does
    // not build has nothing to compare. The version with overlays is built again and must pass the
    // same test.
    if (!same(built) && built) {
      std::optional<std::vector<Overlay>> overlays = Overlays(job, *built);
      source = overlays ? write(job, *overlays) : std::nullopt;
      built = source ? Rebuild(*source, &err) : std::nullopt;
    }
    if (!same(built)) return false;
    result.source = std::move(*source);
    return true;
  };
  // jobgen's own layout of the job data, else the file's own order of it.
  if (attempt(ReadableSource) || attempt(PlacedSource)) return result;
  std::string image = ImageSource(job);
  // The image source has to prove itself by a rebuild as well, but gets no overlays, since it
  // already writes out all the job data.
  if (same(Rebuild(image, &err))) {
    result.source = std::move(image);
    return result;
  }
  // All rebuilds share err. It can be empty when a source builds but gives other bytes, and the
  // message then stands without a reason.
  result.problems.push_back("no source rebuilds this file" + (err.empty() ? std::string() : ": " + err));
  return result;
}

}  // namespace jobgen
