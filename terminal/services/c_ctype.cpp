// The character classes of INT 60h. Each answers with the class bits of the
// 16-bit library's table (non-zero when the character is in the class);
// EOF, codes from 128 up and any other value give 0.
#include <array>

#include "engine/core/engine.h"
#include "terminal/services/c_library.h"

namespace engine {
namespace {

constexpr uint8_t kUpper = 0x01, kLower = 0x02, kDigit = 0x04, kSpace = 0x08, kPunct = 0x10, kControl = 0x20,
                  kBlank = 0x40, kHex = 0x80;

constexpr std::array<uint8_t, 128> MakeTable() {
  std::array<uint8_t, 128> table{};
  for (int c = 0; c < 128; ++c) {
    uint8_t bits = 0;
    if (c < 0x20 || c == 0x7F) bits |= kControl;
    if ((c >= 0x09 && c <= 0x0D) || c == ' ') bits |= kSpace;
    if (c == ' ') bits |= kBlank;
    if (c >= 'A' && c <= 'Z') bits |= kUpper;
    if (c >= 'a' && c <= 'z') bits |= kLower;
    if (c >= '0' && c <= '9') bits |= kDigit;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) bits |= kHex;
    if (c > 0x20 && c < 0x7F && (bits & (kUpper | kLower | kDigit)) == 0) bits |= kPunct;
    table[static_cast<size_t>(c)] = bits;
  }
  return table;
}

constexpr std::array<uint8_t, 128> kClasses = MakeTable();

template <uint8_t kMask>
int16_t LibIs(int16_t c) {
  return c >= 0 && c < 128 ? static_cast<int16_t>(kClasses[static_cast<size_t>(c)] & kMask) : 0;
}

}  // namespace

void BindCTypeFunctions(LibBindings& bindings) {
  bindings.Bind<LibIs<kUpper | kLower | kDigit>>("isalnum");
  bindings.Bind<LibIs<kUpper | kLower>>("isalpha");
  bindings.Bind<LibIs<kControl>>("iscntrl");
  bindings.Bind<LibIs<kDigit>>("isdigit");
  bindings.Bind<LibIs<kPunct | kUpper | kLower | kDigit>>("isgraph");
  bindings.Bind<LibIs<kLower>>("islower");
  bindings.Bind<LibIs<kBlank | kPunct | kUpper | kLower | kDigit>>("isprint");
  bindings.Bind<LibIs<kSpace>>("isspace");
  bindings.Bind<LibIs<kPunct>>("ispunct");
  bindings.Bind<LibIs<kUpper>>("isupper");
  bindings.Bind<LibIs<kHex>>("isxdigit");
}

}  // namespace engine
