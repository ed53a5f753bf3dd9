#include "engine/entry/picture_mask.h"

#include <optional>

#include "engine/core/engine.h"

namespace engine {
namespace {

constexpr size_t kTextLimit = 128;

bool InRange(char ch, char low, char high) { return ch >= low && ch <= high; }
bool IsLetter(char ch) { return InRange(ch, 'a', 'z') || InRange(ch, 'A', 'Z'); }
bool IsDigit(char ch) { return InRange(ch, '0', '9'); }

// What a class character accepts; nullopt for a character that is no class.
std::optional<bool> ClassAccepts(char m, char d) {
  switch (m) {
    case 'a': return IsLetter(d);
    case 'l': return InRange(d, 'a', 'z');
    case 'u': return InRange(d, 'A', 'Z');
    case 'p': return IsDigit(d);
    case '0': return IsDigit(d) || d == '+' || d == '-';
    case 'n': return IsDigit(d) || d == '+' || d == '-' || d == '.' || d == 'e' || d == 'E';
    case 'x': return static_cast<unsigned char>(d) >= 0x20 && static_cast<unsigned char>(d) <= 0x7F;
    case 'z':
    case '_': return true;
    default: return std::nullopt;
  }
}

// Every letter and digit 1 to 9 that is not a class is invalid; the rest
// (punctuation, symbols, codes from 0x80) are literals.
bool IsLiteral(char m) {
  if (m == '#' || m == '@' || ClassAccepts(m, ' ')) return false;
  return !IsLetter(m) && !IsDigit(m);
}

enum class Outcome { kFail, kPass, kInvalid };

Outcome Walk(std::string_view body, bool open_end, bool insert, std::string_view text, std::string& out) {
  size_t mi = 0, ti = 0;
  bool exact = false;
  bool used_up = false;  // open end: the last mask character repeats
  for (;;) {
    if (!used_up && mi >= body.size()) {
      insert = false;
      if (!open_end) return ti >= text.size() ? Outcome::kPass : Outcome::kFail;
      if (body.empty()) {
        out.append(text.substr(ti));
        return Outcome::kPass;
      }
      used_up = true;
    }
    const char m = used_up ? body.back() : body[mi];
    auto next_mask = [&] {
      if (!used_up) ++mi;
    };
    if (ti >= text.size()) {
      if (used_up) return Outcome::kPass;
      if (insert && IsLiteral(m)) {
        out.push_back(m);
        next_mask();
        continue;
      }
      // '@' uses no text character, so it may follow the text's end.
      if (m == '@') {
        exact = !exact;
        next_mask();
        continue;
      }
      return Outcome::kFail;
    }
    const char d = text[ti];
    if (exact && m != '@') {
      if (d != m) return Outcome::kFail;
      out.push_back(d);
      ++ti;
      next_mask();
      continue;
    }
    if (std::optional<bool> accepts = ClassAccepts(m, d)) {
      if (!*accepts) return Outcome::kFail;
      out.push_back(d);
      ++ti;
    } else if (m == '#') {
      ++ti;
    } else if (m == '@') {
      // Repeated for ever, '@' would use no text and never finish.
      if (used_up) return Outcome::kInvalid;
      exact = !exact;
    } else if (!IsLiteral(m)) {
      return Outcome::kInvalid;
    } else if (!insert || d == m) {
      out.push_back(d);
      ++ti;
    } else {
      out.push_back(m);
    }
    next_mask();
  }
}

}  // namespace

PictureMatch MatchPictureText(std::string_view mask, std::string_view text) {
  mask = mask.substr(0, mask.find_first_of(std::string_view(" \0", 2)));
  bool negate = false, open_end = false, insert = false;
  size_t i = 0;
  for (; i < mask.size() && (mask[i] == '!' || mask[i] == '?'); ++i) {
    (mask[i] == '!' ? negate : open_end) = true;
  }
  if (i < mask.size() && mask[i] == '%') {
    insert = true;
    ++i;
  }
  std::string out;
  Outcome outcome = Walk(mask.substr(i), open_end, insert, text, out);
  PictureMatch match;
  match.invalid = outcome == Outcome::kInvalid;
  match.text = outcome == Outcome::kPass ? out : std::string(text);
  match.pass = (outcome == Outcome::kPass) != negate;
  return match;
}

int MatchPicture(Engine& engine, std::string_view mask, std::string& text) {
  PictureMatch match = MatchPictureText(mask, text);
  if (match.invalid) engine.Print("\nInvalid picture!\n");
  text = match.text.substr(0, kTextLimit);
  return match.pass ? 1 : 0;
}

}  // namespace engine
