// The listing of a checked job file.
#include <cstdarg>
#include <cstdio>
#include <map>

#include "engine/core/lib_catalogue.h"
#include "tools/jobgen/job_check.h"
#include "tools/jobgen/settings_fields.h"
#include "tools/jobgen/source_parser.h"

namespace jobgen {
namespace {

// The index is the node type's number, so the order is fixed. TypeName's upper bound of 8 has to
// grow with this list.
constexpr const char* kTypeNames[] = {"none", "menu", "collect", "math", "upload", "erase", "program", "edit",
                                      "run_job"};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Cuts the result at 511 characters, so text of unbounded length has to be joined with + outside.
// The separate declaration carries the attribute that lets the compiler check the arguments
// against the format.
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string TypeName(int type) { return type >= 0 && type <= 8 ? kTypeNames[type] : std::to_string(type); }

// Two hex digits a byte with blanks between, such as "01 0A FF" for a count of 3.
std::string Bytes(const JobTables& t, uint32_t address, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += Format("%s%02X", i ? " " : "", t.Byte(address + static_cast<uint32_t>(i)));
  return text;
}

// Bytes up to and without the first 0.
std::vector<uint8_t> ZeroEnded(const JobTables& t, uint32_t address) {
  std::vector<uint8_t> bytes;
  // The end of the data stops the loop as well, so a list without its closing 0 still ends.
  for (uint32_t at = address; t.InData(at) && t.Byte(at) != 0; ++at) bytes.push_back(t.Byte(at));
  return bytes;
}

// A text that cannot be read gives a note in its place, so the rest of the listing still comes
// out.
std::string TextAt(const JobTables& t, uint32_t address) {
  std::optional<std::string> text = t.Text(address);
  return text ? QuoteText(*text) : "(text runs out of the job data)";
}

// An empty list shows as "-", which keeps its place in the line visible.
std::string NodeList(const JobTables& t, const std::vector<uint8_t>& ids) {
  std::string text;
  for (uint8_t id : ids) text += (text.empty() ? "" : ", ") + t.NodeName(id);
  return text.empty() ? "-" : text;
}

// Turns the flag bits into words in the order of the bits: flags 0x81 with record 2 read "default
// write 2". The key and text of a keyed link are not in the link record; they are looked up as
// properties 1 and 2 of the link's number.
std::string LinkWhen(const JobTables& t, const LinkRecord& link) {
  std::string words;
  auto add = [&words](const std::string& word) { words += (words.empty() ? "" : " ") + word; };
  if (link.flags & 0x01) add("default");
  if (link.flags & 0x02) add("success");
  if (link.flags & 0x04) add("failure");
  if (link.flags & 0x08) {
    if (const ListedProperty* key = t.FindProperty(kKindLink, link.number, 1)) add("key " + KeyName(t.Byte(key->value)));
    if (const ListedProperty* text = t.FindProperty(kKindLink, link.number, 2)) add("text " + TextAt(t, text->value));
    // Shows that the flag is set even though neither property exists.
    if (!t.FindProperty(kKindLink, link.number, 1) && !t.FindProperty(kKindLink, link.number, 2)) add("keyed");
  }
  // Shows the number of the property key for item 3 of this link, which ties the link to the event
  // procedure that answers it.
  if (link.flags & 0x10) add(Format("condition (key %u)", MakePropertyKey(kKindLink, link.number, 3)));
  if (link.flags & 0x20) add("alarm");
  if (link.flags & 0x40) add("reset_repeat");
  if (link.flags & 0x80) add("write " + std::to_string(link.record_id));
  if (link.flags2 & 0x01) add("grants");
  // Bits of flags2 without a word are shown as a number, so that nothing set in the link is lost.
  if (link.flags2 & 0xFE) add(Format("flags2 0x%02X", link.flags2 & 0xFE));
  return words;
}

// What a property's value holds, by the meaning of its triple.
std::string Content(const JobTables& t, const ListedProperty& p) {
  using enum NodeType;
  // p.type holds either a node type or one of the kKind values, so the tests below use both
  // readings of the same number. The first match wins, and what matches none is shown as text.
  auto type = static_cast<NodeType>(p.type);
  // Collect and math nodes share the meaning of items 2 and 3.
  bool valued = type == kCollect || type == kMath;
  if (type == kProgram && p.item == 1) return "procedure";
  if (type == kMenu && p.item == 2) return "menu settings " + Bytes(t, p.value, 5);
  if (type == kErase && p.item == 1) return "erase mode " + Bytes(t, p.value, 1);
  if (type == kUpload && p.item == 1) return "upload settings " + Bytes(t, p.value, 5);
  if (type == kEdit && p.item == 2) return "edit settings " + Bytes(t, p.value, 4);
  if (valued && p.item == 2) {
    SettingsRecord record = type == kCollect ? SettingsRecord::kCollect : SettingsRecord::kMath;
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < kSettingsSize; ++i) bytes.push_back(t.Byte(p.value + i));
    return "settings " + DescribeSettings(record, bytes);
  }
  if (valued && p.item == 3) return "value storage";
  if (type == kCollect && p.item == 9) {
    std::string pairs;
    // Pairs of two bytes until a first byte of 0: 01 04 03 0A 00 gives "(1, 4) (3, 10)". Asking
    // for two bytes in the data keeps a pair cut off at the end from being read.
    for (uint32_t at = p.value; t.InData(at, 2) && t.Byte(at) != 0; at += 2) {
      pairs += Format("%s(%u, %u)", pairs.empty() ? "" : " ", t.Byte(at), t.Byte(at + 1));
    }
    return "symbologies " + pairs;
  }
  if (p.type == kKindLink && p.item == 1) return "key " + KeyName(t.Byte(p.value));
  // Id 0 holds what belongs to the whole job; other ids are record numbers, where the same items
  // mean something else. Items 1 to 3 of a record are separators and a prefix, and fall through to
  // the text at the end.
  if (p.type == kKindTables && p.id == 0 && p.item == 1) return "node name table";
  if (p.type == kKindTables && p.id == 0 && p.item == 2) return "record index " + TextAt(t, p.value);
  if (p.type == kKindTables && p.id == 0 && p.item == 3) return "default record " + std::to_string(t.Byte(p.value));
  if (p.type == kKindTables && (p.item == 5 || p.item == 6)) {
    std::vector<uint8_t> ids = ZeroEnded(t, p.value);
    if (p.item == 5) return "fields " + NodeList(t, ids);
    return "field names " + TextAt(t, p.value);
  }
  if (p.type == kKindTables && p.item == 9) return "record settings " + Bytes(t, p.value, 1);
  // Has to come before the next line, which takes all other settings as a single byte.
  if (p.type == kKindSettings && p.item == 1) return "key table " + Bytes(t, p.value, 8) + " ...";
  if (p.type == kKindSettings) return "byte " + Bytes(t, p.value, 1);
  // The value is two bytes, the key and then the id of the node it leads to.
  if (p.type == kKindGotoKeys) return "goto " + KeyName(t.Byte(p.value)) + " -> " + t.NodeName(t.Byte(p.value + 1));
  return TextAt(t, p.value);
}

// The kStruct values are offsets from the struct's address. byte and word read the fields there,
// and many of the words are themselves addresses of tables or texts.
void ListStruct(const JobTables& t, std::string& out) {
  uint32_t s = t.struct_address;
  auto byte = [&](uint16_t field) { return t.Byte(s + field); };
  auto word = [&](uint16_t field) { return t.Word(s + field); };
  out += Format("struct at 0x%04X\n", s);
  // These three texts lie inside the struct, so the field's own address is the text's. The
  // messages further down are reached through an address instead.
  out += "  model            " + TextAt(t, s + kStructModelText) + "\n";
  out += "  project          " + TextAt(t, s + kStructProjectPath) + "\n";
  out += "  font file        " + TextAt(t, s + kStructFontFile) + "\n";
  out += Format("  byte 175         %u\n  language         %u\n", byte(kStructByte175), byte(kStructLanguage));
  out += Format("  node count       %u\n  link count       %u\n", word(kStructNodeCount), word(kStructLinkCount));
  out += Format("  node type table  0x%04X\n", word(kStructNodeTypeTable));
  out += Format("  node list        0x%04X %s\n", word(kStructNodeList),
                NodeList(t, ZeroEnded(t, word(kStructNodeList))).c_str());
  out += Format("  link table       0x%04X\n", word(kStructLinkTable));
  out += Format("  font             %u\n  beeper           %u\n  byte 189         %u\n  scanner mode     %u\n",
                byte(kStructFont), byte(kStructBeeper), byte(kStructByte189), byte(kStructScannerMode));
  out += Format("  screen           %u x %u (small %u x %u, large %u x %u)\n", byte(kStructColumns),
                byte(kStructRows), byte(kStructSmallColumns), byte(kStructSmallRows), byte(kStructLargeColumns),
                byte(kStructLargeRows));
  out += Format("  start node       %u %s\n", word(kStructStartNode), t.NodeName(word(kStructStartNode)).c_str());
  out += Format("  decimals         %u\n  flags            0x%02X\n  byte 201         %u\n", byte(kStructDecimals),
                byte(kStructFlags), byte(kStructByte201));
  out += Format("  property table   0x%04X\n", word(kStructPropertyTable));
  out += Format("  event procedure  0x%04X\n", word(kStructEventProcedure));
  out += Format("  check word       0x%04X\n", word(kStructCheckWord));
  for (int slot = 0; slot < kMessageCount; ++slot) {
    // The slots are words, two bytes each: message 3 has its address at kStructMessages + 6.
    uint16_t address = word(static_cast<uint16_t>(kStructMessages + 2 * slot));
    out += Format("  message %2d       0x%04X ", slot, address) + TextAt(t, address) + "\n";
  }
}

void ListRecords(const JobTables& t, std::string& out) {
  out += "\nrecords\n";
  // Record numbers may have gaps, so each possible one is tried. The name, item 7, decides whether
  // a record exists.
  for (int r = 1; r < 256; ++r) {
    const ListedProperty* name = t.FindProperty(kKindTables, r, 7);
    if (name == nullptr) continue;
    out += Format("  %3d  ", r) + TextAt(t, name->value);
    // Prints nothing for an item that the record lacks; only the fields show a "-" when absent.
    auto item = [&](int i, const char* label) {
      if (const ListedProperty* p = t.FindProperty(kKindTables, r, i)) out += std::string("  ") + label + " " + TextAt(t, p->value);
    };
    item(8, "file");
    const ListedProperty* fields = t.FindProperty(kKindTables, r, 5);
    out += "  fields " + (fields ? NodeList(t, ZeroEnded(t, fields->value)) : std::string("-"));
    item(2, "separator");
    item(1, "record separator");
    item(3, "prefix");
    item(4, "suffix");
    out += "\n";
  }
}

// Collects the names of known entry points by offset first, then prints the instructions and puts
// a label line before each one that starts at such an offset. Where two names fall on one offset,
// the later assignment replaces the earlier.
void ListCode(const JobTables& t, std::string& out) {
  std::map<uint16_t, std::string> entries = {{kEntryStub, "entry stub"}, {kReturnTrampoline, "return trampoline"},
                                             {t.struct_routine, "struct routine"}};
  // The event procedure's address stands in the struct, so it can be looked up only when the
  // struct is good.
  if (t.struct_ok) entries[t.Word(t.struct_address + kStructEventProcedure)] = "event procedure";
  for (const ListedProperty& p : t.properties) {
    if (p.type == static_cast<int>(NodeType::kProgram) && p.item == 1) entries[p.value] = "procedure of " + t.NodeName(p.id);
  }
  out += "\ncode\n";
  const auto& list = t.code.instructions;
  for (size_t i = 0; i < list.size(); ++i) {
    const Instruction& in = list[i];
    if (auto entry = entries.find(in.offset); entry != entries.end()) out += Format("%04X <%s>\n", in.offset, entry->second.c_str());
    std::string bytes;
    for (int b = 0; b < in.length; ++b) bytes += Format("%s%02X", b ? " " : "", t.parts.code[in.offset + b]);
    std::string line = Format("  %04X  %-18s %s", in.offset, bytes.c_str(), FormatInstruction(in).c_str());
    std::string note;
    // The function number is known only if the instruction just before loads AX with a constant;
    // after anything else the interrupt gets no note.
    if ((in.form == Form::kInt60 || in.form == Form::kInt61 || in.form == Form::kInt62) && i > 0 &&
        list[i - 1].form == Form::kMovAxI16) {
      // Counts on the three interrupt forms following one another in Form: kInt61 is one past
      // kInt60 and so gives 0x61.
      auto interrupt = static_cast<engine::LibInterrupt>(0x60 + static_cast<int>(in.form) - static_cast<int>(Form::kInt60));
      int index = engine::FindLibFunction(interrupt, static_cast<uint16_t>(list[i - 1].immediate));
      note = index < 0 ? "unknown lib function" : std::string(engine::LibCatalogue()[static_cast<size_t>(index)].name);
    } else if (in.form == Form::kLeaAxA16 || in.form == Form::kLeaBxA16) {
      std::optional<std::string> text = t.Text(in.address);
      // An address where no text can be read, or an empty one, gets no note.
      if (text && !text->empty()) note = QuoteText(*text);
    }
    // Pads the line to 50 columns so that the notes stand below each other; a longer line just
    // pushes its note to the right.
    if (!note.empty()) line = Format("%-50s ; ", line.c_str()) + note;
    out += line + "\n";
  }
  // Names the place where the bytes match no known instruction, after those that were decoded.
  if (t.code.bad_offset) out += Format("  %04X  (no job code form)\n", *t.code.bad_offset);
}

}  // namespace

// Escapes control characters and all bytes from 0x7F up as hex, so the result is plain ASCII on
// one line: a byte 0x9B becomes \x9B. The view carries its length, so a 0 inside shows as \x00 and
// does not end the text.
std::string QuoteText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // char may be signed; without the cast, bytes from 0x80 up could be negative and would print
    // as more than two digits.
    auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7F) {
      out += Format("\\x%02X", u);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Goes from the header over the struct, nodes, links, records and properties to the code. The
// tables are reached through the struct, so without a good one the listing is just the header, the
// stub command and the code.
std::string ListJob(const JobTables& t) {
  std::string out;
  const JobHeader& h = t.parts.header;
  out += Format("file %zu bytes, code %u bytes, data %u bytes (size %u, base 0x%04X, clear %u + %u)\n", t.file_size,
                h.code_length, h.data_length, h.data_size, h.data_base, h.clear_start, h.clear_length);
  // Guards the reads below: code too short to reach kProcedures need not hold the whole command
  // field.
  if (t.parts.code.size() >= kProcedures) {
    std::string command(t.parts.code.begin() + kStubCommandText,
                        t.parts.code.begin() + kStubCommandText + kStubCommandTextSize);
    // The field has a fixed size, so the text is cut at its first 0; without one the whole field
    // is shown.
    out += "stub command " + QuoteText(command.substr(0, command.find('\0'))) + "\n";
  }
  if (!t.struct_ok) {
    ListCode(t, out);
    return out;
  }
  out += "\n";
  ListStruct(t, out);
  out += "\nnodes\n";
  for (const ListedNode& node : t.nodes) {
    out += Format("  %3u  %-8s %s\n", node.id, TypeName(node.type).c_str(), node.name.c_str());
  }
  out += "\nlinks\n";
  for (const LinkRecord& link : t.links) {
    out += Format("  %3u  %s -> %s  ", link.number, t.NodeName(link.from).c_str(), t.NodeName(link.to).c_str()) +
           LinkWhen(t, link) + "\n";
  }
  ListRecords(t, out);
  out += "\nproperties\n";
  for (const ListedProperty& p : t.properties) {
    // The triple is type, id and item, the same three numbers by which Content tells what the
    // value holds.
    std::string triple = Format("%d/%d/%d", p.type, p.id, p.item);
    out += Format("  %5u  %-10s 0x%04X  ", p.key, triple.c_str(), p.value) + Content(t, p) + "\n";
  }
  ListCode(t, out);
  return out;
}

}  // namespace jobgen
