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

std::string Text(Engine& engine, uint16_t offset) { return ReadCText(engine.ds(), offset); }

uint8_t Lower(uint8_t ch) { return static_cast<uint8_t>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); }
uint8_t Upper(uint8_t ch) { return static_cast<uint8_t>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch); }

// -1, 0 or 1 as the first `limit` bytes of a and b compare, stopping at the end of a text.
int Compare(const std::string& a, const std::string& b, size_t limit, bool ignore_case) {
  for (size_t i = 0; i < limit; ++i) {
    uint8_t x = i < a.size() ? static_cast<uint8_t>(a[i]) : 0;
    uint8_t y = i < b.size() ? static_cast<uint8_t>(b[i]) : 0;
    if (ignore_case) {
      x = Lower(x);
      y = Lower(y);
    }
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

uint16_t At(uint16_t base, size_t index) { return static_cast<uint16_t>(base + index); }

void LibStrlen(Engine& engine, LibCall& call) { call.Return(static_cast<uint16_t>(Text(engine, call.Pointer(0)).size())); }

void LibStrcpy(Engine& engine, LibCall& call) {
  WriteCText(engine.ds(), call.Pointer(0), Text(engine, call.Pointer(1)));
  call.Return(call.Pointer(0));
}

void LibStrncpy(Engine& engine, LibCall& call) {
  std::string src = Text(engine, call.Pointer(1));
  size_t count = call.Word(2);
  std::string bytes = src.substr(0, count);
  bytes.resize(count, '\0');  // strncpy pads with zero bytes
  WriteBlock(engine.ds(), call.Pointer(0), std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  call.Return(call.Pointer(0));
}

void LibStrcat(Engine& engine, LibCall& call) {
  uint16_t dest = call.Pointer(0);
  size_t length = Text(engine, dest).size();
  if (length < RoomToEnd(dest)) WriteCText(engine.ds(), At(dest, length), Text(engine, call.Pointer(1)));
  call.Return(dest);
}

void LibStrncat(Engine& engine, LibCall& call) {
  uint16_t dest = call.Pointer(0);
  size_t length = Text(engine, dest).size();
  std::string src = Text(engine, call.Pointer(1)).substr(0, call.Word(2));
  if (length < RoomToEnd(dest)) WriteCText(engine.ds(), At(dest, length), src);
  call.Return(dest);
}

void LibStrcmp(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(Compare(Text(engine, call.Pointer(0)), Text(engine, call.Pointer(1)), SIZE_MAX, false)));
}

void LibStricmp(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(Compare(Text(engine, call.Pointer(0)), Text(engine, call.Pointer(1)), SIZE_MAX, true)));
}

void LibStrncmp(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(
      Compare(Text(engine, call.Pointer(0)), Text(engine, call.Pointer(1)), call.Word(2), false)));
}

void LibStrnicmp(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(
      Compare(Text(engine, call.Pointer(0)), Text(engine, call.Pointer(1)), call.Word(2), true)));
}

void LibStrchr(Engine& engine, LibCall& call) {
  std::string text = Text(engine, call.Pointer(0));
  char ch = static_cast<char>(call.Word(1));
  size_t index = ch == 0 ? text.size() : text.find(ch);
  call.Return(index == std::string::npos ? 0 : At(call.Pointer(0), index));
}

void LibStrrchr(Engine& engine, LibCall& call) {
  std::string text = Text(engine, call.Pointer(0));
  char ch = static_cast<char>(call.Word(1));
  size_t index = ch == 0 ? text.size() : text.rfind(ch);
  call.Return(index == std::string::npos ? 0 : At(call.Pointer(0), index));
}

void LibStrspn(Engine& engine, LibCall& call) {
  std::string text = Text(engine, call.Pointer(0));
  size_t index = text.find_first_not_of(Text(engine, call.Pointer(1)));
  call.Return(static_cast<uint16_t>(index == std::string::npos ? text.size() : index));
}

void LibStrcspn(Engine& engine, LibCall& call) {
  std::string text = Text(engine, call.Pointer(0));
  size_t index = text.find_first_of(Text(engine, call.Pointer(1)));
  call.Return(static_cast<uint16_t>(index == std::string::npos ? text.size() : index));
}

void LibStrpbrk(Engine& engine, LibCall& call) {
  std::string text = Text(engine, call.Pointer(0));
  std::string set = Text(engine, call.Pointer(1));
  size_t index = set.empty() ? std::string::npos : text.find_first_of(set);
  call.Return(index == std::string::npos ? 0 : At(call.Pointer(0), index));
}

void LibStrstr(Engine& engine, LibCall& call) {
  size_t index = Text(engine, call.Pointer(0)).find(Text(engine, call.Pointer(1)));
  call.Return(index == std::string::npos ? 0 : At(call.Pointer(0), index));
}

// The text changed in place, same length.
template <typename Change>
void InPlace(Engine& engine, LibCall& call, Change change) {
  std::string text = Text(engine, call.Pointer(0));
  change(text);
  WriteBlock(engine.ds(), call.Pointer(0), std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  call.Return(call.Pointer(0));
}

void LibStrlwr(Engine& engine, LibCall& call) {
  InPlace(engine, call, [](std::string& t) { for (char& c : t) c = static_cast<char>(Lower(static_cast<uint8_t>(c))); });
}

void LibStrupr(Engine& engine, LibCall& call) {
  InPlace(engine, call, [](std::string& t) { for (char& c : t) c = static_cast<char>(Upper(static_cast<uint8_t>(c))); });
}

void LibStrrev(Engine& engine, LibCall& call) {
  InPlace(engine, call, [](std::string& t) { std::reverse(t.begin(), t.end()); });
}

void LibStrset(Engine& engine, LibCall& call) {
  char ch = static_cast<char>(call.Word(1));
  InPlace(engine, call, [ch](std::string& t) { std::fill(t.begin(), t.end(), ch); });
}

void LibStrnset(Engine& engine, LibCall& call) {
  char ch = static_cast<char>(call.Word(1));
  size_t count = call.Word(2);
  InPlace(engine, call, [ch, count](std::string& t) { std::fill_n(t.begin(), std::min(count, t.size()), ch); });
}

// strtok keeps its place between calls in the run time's state.
void LibStrtok(Engine& engine, LibCall& call) {
  uint16_t& next = engine.c_runtime().strtok_next;
  uint16_t start = call.Pointer(0) != 0 ? call.Pointer(0) : next;
  if (start == 0) {
    call.Return(0);
    return;
  }
  std::string text = Text(engine, start);
  std::string delimiters = Text(engine, call.Pointer(1));
  size_t begin = text.find_first_not_of(delimiters);
  if (begin == std::string::npos) {
    next = 0;
    call.Return(0);
    return;
  }
  size_t end = text.find_first_of(delimiters, begin);
  if (end == std::string::npos) {
    next = 0;
  } else {
    engine.ds().SetByte(At(start, end), 0);
    next = At(start, end + 1);
  }
  call.Return(At(start, begin));
}

}  // namespace

void BindCStringFunctions(LibBindings& bindings) {
  bindings.Bind("strcat", LibStrcat);
  bindings.Bind("strchr", LibStrchr);
  bindings.Bind("strcmp", LibStrcmp);
  bindings.Bind("strcmpi", LibStricmp);
  bindings.Bind("stricmp", LibStricmp);
  bindings.Bind("strcpy", LibStrcpy);
  bindings.Bind("strcspn", LibStrcspn);
  bindings.Bind("strlen", LibStrlen);
  bindings.Bind("strlwr", LibStrlwr);
  bindings.Bind("strncat", LibStrncat);
  bindings.Bind("strncmp", LibStrncmp);
  bindings.Bind("strnicmp", LibStrnicmp);
  bindings.Bind("strncpy", LibStrncpy);
  bindings.Bind("strnset", LibStrnset);
  bindings.Bind("strpbrk", LibStrpbrk);
  bindings.Bind("strrchr", LibStrrchr);
  bindings.Bind("strrev", LibStrrev);
  bindings.Bind("strset", LibStrset);
  bindings.Bind("strspn", LibStrspn);
  bindings.Bind("strstr", LibStrstr);
  bindings.Bind("strtok", LibStrtok);
  bindings.Bind("strupr", LibStrupr);
}

}  // namespace engine
