/*
 * Matches a text against a picture mask and builds the reformatted text. MatchPictureText cuts the
 * mask at its end, reads the prefix and hands the rest to Walk, which moves through mask and text
 * with one index each and collects the output. MatchPicture wraps this for an engine: it prints
 * the notice for an invalid mask and writes the text back.
 */
#include "engine/entry/picture_mask.h"

#include <optional>

#include "engine/core/engine.h"
#include "terminal/tables/picture_classes.h"

namespace engine {
namespace {

constexpr size_t kTextLimit = 128;

using terminal::IsPictureLiteral;
using terminal::PictureClassAccepts;

enum class Outcome { kFail, kPass, kInvalid };

Outcome Walk(std::string_view body, bool open_end, bool insert, std::string_view text, std::string& out) {
  size_t mi = 0, ti = 0;
  bool exact = false;
  bool used_up = false;  // open end: the last mask character repeats
  for (;;) {
    if (!used_up && mi >= body.size()) {
      // Past the mask's end a literal must use up text, or the repeated one would be inserted for
      // ever: "?%pp-" makes 12- from the start of 12abc, then the repeated '-' takes a, b and c.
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
      // Passing here needs the whole mask walked once first, so "?p" refuses an empty text.
      if (used_up) return Outcome::kPass;
      if (insert && IsPictureLiteral(m)) {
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
    // Empty when m is not a class; the branches below then sort out '#', '@', invalid characters
    // and literals.
    if (std::optional<bool> accepts = PictureClassAccepts(m, d)) {
      if (!*accepts) return Outcome::kFail;
      out.push_back(d);
      ++ti;
    } else if (m == '#') {
      ++ti;
    } else if (m == '@') {
      // Repeated for ever, '@' would use no text and never finish.
      if (used_up) return Outcome::kInvalid;
      exact = !exact;
    } else if (!IsPictureLiteral(m)) {
      return Outcome::kInvalid;
    } else if (!insert || d == m) {
      out.push_back(d);
      ++ti;
    } else {
      // Only the mask moves on; the same text character is tried against the next mask character.
      out.push_back(m);
    }
    next_mask();
  }
}

}  // namespace

PictureMatch MatchPictureText(std::string_view mask, std::string_view text) {
  // The explicit length 2 keeps the NUL in the search set; without it the set would end at the
  // space.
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
