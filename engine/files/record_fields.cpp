/*
 * Finds fields inside a record text, either by scanning for delimiters or by adding up fixed
 * widths taken from the nodes' settings. Both ways answer with an offset and a length into the
 * caller's text instead of a copy. FindField does the scanning, and the variants with a single
 * separator byte pass their work on to it. Padding and the fixed-width search share GetFieldWidth,
 * so records are written and read with the same widths.
 */
#include "engine/files/record_fields.h"

#include <array>

#include "engine/core/collect_settings.h"
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"

namespace engine {
namespace {

// Up to seven delimiters; NUL is always one of them.
class DelimiterSet {
 public:
  DelimiterSet(std::optional<std::string_view> field_separator, std::optional<std::string_view> record_separator) {
    bool has_field = field_separator && !field_separator->empty();
    bool has_record = record_separator && !record_separator->empty();
    if (!has_field && !has_record) {
      for (char ch : {',', ';', '\t', ' ', '\n', '\r'}) Add(ch);
      return;
    }
    if (has_field) Add((*field_separator)[0]);
    if (has_record) Add((*record_separator)[0]);
    // A null separator brings in its default while an empty one adds nothing: "," with a null
    // record separator gives comma, LF, CR and NUL, but an empty field separator with "\n" leaves
    // the comma out.
    if (!field_separator) Add(',');
    if (!record_separator) Add('\n');
    Add('\r');
  }

  // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
  bool Contains(char ch) const { return member_[static_cast<uint8_t>(ch)]; }

 private:
  void Add(char ch) { member_[static_cast<uint8_t>(ch)] = true; }

  // Only element 0 is given a value; the rest start as false.
  std::array<bool, 256> member_{{true}};  // NUL
};

}  // namespace

std::optional<FieldSpan> FindField(std::string_view text, int field, std::optional<std::string_view> field_separator,
                                   std::optional<std::string_view> record_separator) {
  if (text.empty() || text[0] == '\r' || text[0] == '\n' || field < 1) return std::nullopt;
  DelimiterSet delimiters(field_separator, record_separator);
  int current = 1;
  size_t start = 0;
  // The NUL that ends the text takes part in the scan as its last character.
  for (size_t at = 0; at <= text.size(); ++at) {
    char ch = at < text.size() ? text[at] : '\0';
    if (delimiters.Contains(ch)) {
      // In "111,22\n" the comma at 3 ends field 1 and moves the start to 4, and the LF at 6 ends
      // field 2 with offset 4 and length 2. Two delimiters in a row enclose an empty field, so
      // ",7" has a field 1 of length 0.
      if (current == field) return FieldSpan{start, at - start};
      ++current;
      start = at + 1;
    }
    // Tested after the delimiter check, so a field ended by the LF is still found. An LF stops the
    // scan even when it is not in the set.
    if (ch == '\n' || ch == '\0') break;
  }
  return std::nullopt;
}

std::optional<FieldSpan> FindFieldBySeparator(std::string_view text, int field, uint8_t separator) {
  // The array ends in NUL, so a separator of 0 becomes an empty text; with the null record
  // separator this leads to the default set.
  const char separator_text[] = {static_cast<char>(separator), '\0'};
  return FindField(text, field, std::string_view(separator_text), std::nullopt);
}

int16_t GetFieldWidth(Engine& engine, int16_t node) {
  uint16_t settings = GetProperty(engine, MakePropertyKey(static_cast<int>(NodeType::kCollect), node, 2));
  if (settings == 0) return 1;
  // The extra column leaves at least one space after a value of maximum length: 13 characters get
  // a width of 14.
  return collect_settings::CollectSettingsView(engine.ds(), settings).max_length() + 1;
}

std::optional<FieldSpan> FindFixedField(Engine& engine, std::span<const uint8_t> fields, int field) {
  if (field < 1 || static_cast<size_t>(field) > fields.size()) return std::nullopt;
  FieldSpan span;
  // Adds the widths of the fields in front only. With widths 14 and 6, field 2 has offset 14 and
  // length 6.
  for (int i = 0; i + 1 < field; ++i) span.offset += static_cast<size_t>(GetFieldWidth(engine, fields[static_cast<size_t>(i)]));
  span.length = static_cast<size_t>(GetFieldWidth(engine, fields[static_cast<size_t>(field - 1)]));
  return span;
}

std::string PadField(Engine& engine, int node, std::string text) {
  size_t width = static_cast<size_t>(GetFieldWidth(engine, node));
  // The comparison also guards the unsigned subtraction, which would wrap for a text longer than
  // the width.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::optional<std::string> CopyField(std::string_view text, int field, uint8_t separator) {
  std::optional<FieldSpan> span = FindFieldBySeparator(text, field, separator);
  if (!span) return std::nullopt;
  // The copy owns its characters, so it stays valid after the source text has changed or gone.
  return std::string(text.substr(span->offset, span->length));
}

}  // namespace engine
