/*
 * Joins the argument words into one command text and splits such a text into job name, start node
 * and banner count. The parser takes the name first, then consumes one option per pass until
 * nothing is left or no known option occurs in the rest. Neither function keeps state between
 * calls.
 */
#include "engine/core/command_line.h"

#include <array>

#include "engine/core/data_segment.h"

namespace engine {
namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

constexpr std::array<std::string_view, 6> kOptions = {"/ff", "/v", "/V", "/sn:", "/W2K", "/WNT"};

}  // namespace

CommandLine ParseCommandText(std::string_view text) {
  CommandLine result;
  text = SkipBlanks(text);
  size_t name_end = 0;
  while (name_end < text.size() && !IsBlank(text[name_end]) && text[name_end] != '/') ++name_end;
  result.job_name = text.substr(0, name_end);
  // A text that starts with an option leaves the name empty, and an empty name gets no extension.
  if (!result.job_name.empty() && result.job_name.find('.') == std::string::npos) result.job_name += ".exe";

  std::string_view rest = text.substr(name_end);
  while (!(rest = SkipBlanks(rest)).empty()) {
    size_t found = std::string_view::npos;
    std::string_view option;
    for (std::string_view candidate : kOptions) {
      found = rest.find(candidate);
      if (found != std::string_view::npos) {
        option = candidate;
        break;
      }
    }
    if (option.empty()) {
      result.unknown_parameter = std::string(rest);
      break;
    }
    rest = rest.substr(found + option.size());
    if (option == "/v" || option == "/V") {
      ++result.banners;
    } else if (option == "/sn:") {
      size_t end = 0;
      while (end < rest.size() && !IsBlank(rest[end])) ++end;
      // The value stays in the rest and is searched again: "/sn:Collect" leaves "Collect", which
      // ends up as the unknown parameter.
      result.start_node_name = rest.substr(0, end);
    }
  }
  return result;
}

std::string JoinArguments(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    if (!text.empty()) text += ' ';
    text += arg;
  }
  // Leaves room for a NUL in the 129-byte buffer.
  if (text.size() > kCommandTextSize - 1) text.resize(kCommandTextSize - 1);
  return text;
}

}  // namespace engine
