// The command text of taskel: the job name and the options after it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct CommandLine {
  std::string job_name;         // ".exe" appended when the name has no '.'
  std::string start_node_name;  // from "/sn:"; empty when none was seen
  int banners = 0;              // "/v" and "/V" seen
  std::optional<std::string> unknown_parameter;  // the rest where parsing stopped
};

// Parses as the terminal's taskel does. Options are searched for in the whole
// rest of the text in the order "/ff", "/v", "/V", "/sn:", "/W2K", "/WNT",
// the first of them that occurs anywhere is taken and parsing resumes right
// after it, so text in front of an option is passed over ("/lw" in a job
// stub's command) and a preferred option can hide another ("/sn:" before
// "/ff").
CommandLine ParseCommandText(std::string_view text);

// Joins DOS's argument words with one blank, cut to the 128 characters of
// the command text buffer.
std::string JoinArguments(const std::vector<std::string>& args);

}  // namespace engine
