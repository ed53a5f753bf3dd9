// Picture masks: a text that says character by character what data may be
// entered, and that can reformat it (insert separators, drop characters).
//
//   prefix  '!' negate the answer, '?' open end (the last mask character
//           repeats for the rest of the text), then '%' insert mode
//   a l u   letter, lower case, upper case      p   digit
//   0       digit, '+', '-'                     n   digit, + - . e E
//   x       0x20 to 0x7F                        z _ any character
//   #       any character, dropped              @   exact mode on / off
//   other letters and the digits 1 to 9: an invalid mask
//   anything else: a literal; it accepts any character, or in insert mode
//   itself (copied) or nothing (it is inserted, the character kept)
//
// The mask ends at its first space or NUL.
#pragma once

#include <string>
#include <string_view>

namespace engine {

class Engine;

struct PictureMatch {
  bool pass = false;
  // The mask holds a character that means nothing (or repeats '@' forever).
  bool invalid = false;
  // The reformatted text when the match succeeded; else the text unchanged.
  std::string text;
};

// Matches `text` against `mask`, the answer already inverted by '!'.
PictureMatch MatchPictureText(std::string_view mask, std::string_view text);

// The picture check on a text: prints "\nInvalid picture!\n" for an invalid
// mask and replaces `text` with the reformatted one (at most 128
// characters) when the match succeeds. 1 pass, 0 fail.
int MatchPicture(Engine& engine, std::string_view mask, std::string& text);

}  // namespace engine
