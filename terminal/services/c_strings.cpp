// The string functions of INT 60h on zero-terminated texts in the data
// segment. A text without its zero byte ends at the segment's end; texts
// that are written are cut there (segment_access.h).
#include <algorithm>
#include <cctype>
#include <string>

#include "engine/core/engine.h"
#include "terminal/services/c_library.h"
#include "terminal/services/segment_access.h"

namespace engine {
namespace {

// Gives a copy without the zero byte. Later writes to the segment do not alter it, which is why
// the copying functions below cope with overlapping texts.
std::string Text(Engine& engine, uint16_t offset) { return ReadCText(engine.ds(), offset); }

// Only the ASCII letters change, whatever the host's locale; bytes from 128 up pass through
// unchanged.
uint8_t Lower(uint8_t ch) { return static_cast<uint8_t>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); }
uint8_t Upper(uint8_t ch) { return static_cast<uint8_t>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch); }

// -1, 0 or 1 as the first `limit` bytes of a and b compare, stopping at the end of a text.
int Compare(const std::string& a, const std::string& b, size_t limit, bool ignore_case) {
  for (size_t i = 0; i < limit; ++i) {
    // Past its end a text counts as zero, so the shorter one sorts first: "ab" against "abc"
    // compares 0 with 'c' and gives -1. Bytes are unsigned, so 0x80 sorts above 'z'.
    uint8_t x = i < a.size() ? static_cast<uint8_t>(a[i]) : 0;
    uint8_t y = i < b.size() ? static_cast<uint8_t>(b[i]) : 0;
    if (ignore_case) {
      // Folding to lower case decides how letters order against signs between the two alphabets:
      // '_' (95) sorts before 'A', which is compared as 97.
      x = Lower(x);
      y = Lower(y);
    }
    if (x != y) return x < y ? -1 : 1;
    // Both texts ended together. This also ends the loop for callers that pass SIZE_MAX as the
    // limit.
    if (x == 0) return 0;
  }
  return 0;
}

// The sum wraps at 64 KB, so callers that write must first make sure the index stays inside the
// segment.
uint16_t At(uint16_t base, size_t index) { return static_cast<uint16_t>(base + index); }

uint16_t LibStrlen(Engine& engine, uint16_t text) { return static_cast<uint16_t>(Text(engine, text).size()); }

uint16_t LibStrcpy(Engine& engine, uint16_t dest, uint16_t src) {
  WriteCText(engine.ds(), dest, Text(engine, src));
  return dest;
}

// Exactly count bytes are handed on. Count 5 with "ab" gives 'a', 'b' and three zero bytes; count
// 2 with "abc" gives 'a', 'b' and no zero byte.
uint16_t LibStrncpy(Engine& engine, uint16_t dest, uint16_t src, uint16_t count) {
  std::string bytes = Text(engine, src).substr(0, count);
  bytes.resize(count, '\0');  // strncpy pads with zero bytes
  WriteBlock(engine.ds(), dest, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return dest;
}

uint16_t LibStrcat(Engine& engine, uint16_t dest, uint16_t src) {
  size_t length = Text(engine, dest).size();
  // A destination without a zero byte fills the segment to its end. At 0xFFF0 its length would be
  // 16 and At would wrap to offset 0, so nothing is appended then.
  if (length < RoomToEnd(dest)) WriteCText(engine.ds(), At(dest, length), Text(engine, src));
  return dest;
}

// Count bounds the bytes added, not the total length, and the zero byte comes on top of it.
uint16_t LibStrncat(Engine& engine, uint16_t dest, uint16_t src, uint16_t count) {
  size_t length = Text(engine, dest).size();
  std::string added = Text(engine, src).substr(0, count);
  if (length < RoomToEnd(dest)) WriteCText(engine.ds(), At(dest, length), added);
  return dest;
}

int16_t LibStrcmp(Engine& engine, uint16_t a, uint16_t b) {
  return Compare(Text(engine, a), Text(engine, b), SIZE_MAX, false);
}

int16_t LibStricmp(Engine& engine, uint16_t a, uint16_t b) {
  return Compare(Text(engine, a), Text(engine, b), SIZE_MAX, true);
}

// Texts that agree in their first count bytes are equal, so count 0 gives 0.
int16_t LibStrncmp(Engine& engine, uint16_t a, uint16_t b, uint16_t count) {
  return static_cast<uint16_t>(
      Compare(Text(engine, a), Text(engine, b), count, false));
}

int16_t LibStrnicmp(Engine& engine, uint16_t a, uint16_t b, uint16_t count) {
  return static_cast<uint16_t>(
      Compare(Text(engine, a), Text(engine, b), count, true));
}

uint16_t LibStrchr(Engine& engine, uint16_t text_at, int16_t ch) {
  std::string text = Text(engine, text_at);
  char byte = static_cast<char>(ch);
  // Searching for zero finds the terminator, as C requires. The copy does not contain it, so its
  // index is the text's size.
  size_t index = byte == 0 ? text.size() : text.find(byte);
  return index == std::string::npos ? 0 : At(text_at, index);
}

uint16_t LibStrrchr(Engine& engine, uint16_t text_at, int16_t ch) {
  std::string text = Text(engine, text_at);
  char byte = static_cast<char>(ch);
  size_t index = byte == 0 ? text.size() : text.rfind(byte);
  return index == std::string::npos ? 0 : At(text_at, index);
}

// Length of the leading run made only of bytes in the set: "112a" with "12" gives 3. No byte
// outside the set means the whole length.
uint16_t LibStrspn(Engine& engine, uint16_t text_at, uint16_t set_at) {
  std::string text = Text(engine, text_at);
  size_t index = text.find_first_not_of(Text(engine, set_at));
  return static_cast<uint16_t>(index == std::string::npos ? text.size() : index);
}

// The opposite of LibStrspn: counts up to the first byte that is in the set, so "ab,c" with ","
// gives 2.
uint16_t LibStrcspn(Engine& engine, uint16_t text_at, uint16_t set_at) {
  std::string text = Text(engine, text_at);
  size_t index = text.find_first_of(Text(engine, set_at));
  return static_cast<uint16_t>(index == std::string::npos ? text.size() : index);
}

// Searches as LibStrcspn does but returns the offset of the match, or 0 when there is none.
uint16_t LibStrpbrk(Engine& engine, uint16_t text_at, uint16_t set_at) {
  std::string text = Text(engine, text_at);
  std::string set = Text(engine, set_at);
  size_t index = set.empty() ? std::string::npos : text.find_first_of(set);
  return index == std::string::npos ? 0 : At(text_at, index);
}

// An empty pattern matches at index 0, so the text's own offset is returned.
uint16_t LibStrstr(Engine& engine, uint16_t text, uint16_t pattern) {
  size_t index = Text(engine, text).find(Text(engine, pattern));
  return index == std::string::npos ? 0 : At(text, index);
}

// The text changed in place, same length; the text is the result.
template <typename Change>
uint16_t InPlace(Engine& engine, uint16_t text_at, Change change) {
  std::string text = Text(engine, text_at);
  change(text);
  // Only the text's bytes are written back; the zero byte in the segment stays as it was. A change
  // that lengthened the text would overwrite it and what follows.
  WriteBlock(engine.ds(), text_at,
             std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  return text_at;
}

uint16_t LibStrlwr(Engine& engine, uint16_t text) {
  return InPlace(engine, text, [](std::string& t) {
    for (char& c : t) c = static_cast<char>(Lower(static_cast<uint8_t>(c)));
  });
}

uint16_t LibStrupr(Engine& engine, uint16_t text) {
  return InPlace(engine, text, [](std::string& t) {
    for (char& c : t) c = static_cast<char>(Upper(static_cast<uint8_t>(c)));
  });
}

uint16_t LibStrrev(Engine& engine, uint16_t text) {
  return InPlace(engine, text, [](std::string& t) { std::reverse(t.begin(), t.end()); });
}

uint16_t LibStrset(Engine& engine, uint16_t text, int16_t ch) {
  return InPlace(engine, text, [ch](std::string& t) { std::fill(t.begin(), t.end(), static_cast<char>(ch)); });
}

uint16_t LibStrnset(Engine& engine, uint16_t text, int16_t ch, uint16_t count) {
  return InPlace(engine, text, [ch, count](std::string& t) {
    // Count may exceed the text: 10 on "abc" fills 3 bytes. Without the minimum fill_n would run
    // past the string.
    std::fill_n(t.begin(), std::min<size_t>(count, t.size()), static_cast<char>(ch));
  });
}

// strtok keeps its place between calls in the run time's state.
uint16_t LibStrtok(Engine& engine, uint16_t text_at, uint16_t delimiters_at) {
  // A reference, so the assignments below update the saved place. Offset 0 there means that no
  // text is left.
  uint16_t& next = engine.c_runtime().strtok_next;
  uint16_t start = text_at != 0 ? text_at : next;
  if (start == 0) {
    return 0;
  }
  std::string text = Text(engine, start);
  std::string delimiters = Text(engine, delimiters_at);
  size_t begin = text.find_first_not_of(delimiters);
  // Only delimiters remained, or nothing: the scan is over, and further calls with text 0 keep
  // returning 0.
  if (begin == std::string::npos) {
    next = 0;
    return 0;
  }
  // With "a,,b" at 0x5400 and ",", the first call zeroes 0x5401, saves 0x5402 and returns 0x5400.
  // The second skips the other comma, returns 0x5403 and clears the place.
  size_t end = text.find_first_of(delimiters, begin);
  if (end == std::string::npos) {
    next = 0;
  } else {
    engine.ds().SetByte(At(start, end), 0);
    // A delimiter in the segment's last byte makes this wrap to 0, which ends the scan.
    next = At(start, end + 1);
  }
  return At(start, begin);
}

}  // namespace

// strcmpi and stricmp are two names for the same function.
void BindCStringFunctions(LibBindings& bindings) {
  bindings.Bind<LibStrcat>("strcat");
  bindings.Bind<LibStrchr>("strchr");
  bindings.Bind<LibStrcmp>("strcmp");
  bindings.Bind<LibStricmp>("strcmpi");
  bindings.Bind<LibStricmp>("stricmp");
  bindings.Bind<LibStrcpy>("strcpy");
  bindings.Bind<LibStrcspn>("strcspn");
  bindings.Bind<LibStrlen>("strlen");
  bindings.Bind<LibStrlwr>("strlwr");
  bindings.Bind<LibStrncat>("strncat");
  bindings.Bind<LibStrncmp>("strncmp");
  bindings.Bind<LibStrnicmp>("strnicmp");
  bindings.Bind<LibStrncpy>("strncpy");
  bindings.Bind<LibStrnset>("strnset");
  bindings.Bind<LibStrpbrk>("strpbrk");
  bindings.Bind<LibStrrchr>("strrchr");
  bindings.Bind<LibStrrev>("strrev");
  bindings.Bind<LibStrset>("strset");
  bindings.Bind<LibStrspn>("strspn");
  bindings.Bind<LibStrstr>("strstr");
  bindings.Bind<LibStrtok>("strtok");
  bindings.Bind<LibStrupr>("strupr");
}

}  // namespace engine
