// taskel's entry: terminal checks, command line, job loading, the run of the
// job, the common end and the shutdown handler.
#include "engine/core/command_line.h"
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/entry/key_input.h"
#include "engine/runner/node_runner.h"
#include "terminal/services/display.h"
#include "terminal/services/font.h"
#include "terminal/services/national_charset.h"
#include "terminal/services/scanner.h"
#include "terminal/services/serial.h"

namespace engine {
namespace {

constexpr std::string_view kBanner = "taskel job engine\nversion 1.0\n";
constexpr uint16_t kTerminalModel = 0x0860;
constexpr size_t kJobNameLength = kJobNameSize - 1;
constexpr int kJobNamePromptLength = 32;

std::string_view LanguageName(int code) {
  switch (code) {
    case 0: return "English";
    case 1: return "Chinese";
    case 2: return "Japanese";
    case 4: return "Spanish";
    case 5: return "German";
    case 6: return "France";
    case 7: return "Italy";
    default: return "Unknown";
  }
}

}  // namespace

int Engine::Run(const std::vector<std::string>& args) {
  try {
    CreateLog();
    terminal::DosVersion version = firmware_.system.Version();
    startup_.dos_major = version.major;
    startup_.model = version.model;
    if (startup_.dos_major >= 3) {
      // Not on the terminal: show who we are and leave every job file alone.
      Print(kBanner);
      GetKeyEcho();
      return 1;
    }
    if (!AddExitHandler([this] { Shutdown(); })) {
      Print("Register _onexit error\n");
      CommonEnd();
    }

    if (!args.empty()) {
      startup_.command_text = JoinArguments(args);
    } else if (!ReadJobName()) {
      CommonEnd();
    }
    ParseAndApply(startup_.command_text);
    if (startup_.job_name.empty()) CommonEnd();

    SetFont(*this, 1);
    if (startup_.model != kTerminalModel) {
      Print("Invalid portable\ntype (RQ-410)\n");
      CommonEnd();
    }
    WriteLog("start job engine with job '%s'\n", {startup_.job_name});
    if (!LoadJob(startup_.job_name)) CommonEnd();

    startup_.error_status = 0;
    startup_.language = JobStructByte(*this, kStructLanguage);
    Trace("language: %s\n", {LanguageName(startup_.language)});
    // Chinese and Japanese load a double-byte font instead.
    if (startup_.language != 1 && startup_.language != 2) SetUpNationalCharset(*this, startup_.language);
    RunJob(*this);
    CommonEnd();
  } catch (const ProgramEnd& end) {
    return end.status & 0xFF;
  }
}

// The command text when taskel was started without arguments: the first
// line of "jobname.txt" (a DOS path keeps only its file name), or the
// operator's entry at the "job:" prompt. False when there is none.
bool Engine::ReadJobName() {
  terminal::Files& files = firmware_.files;
  if (auto handle = files.Open("jobname.txt", terminal::Files::Mode::kRead)) {
    std::vector<uint8_t> bytes(kCommandTextSize - 1);
    long count = files.Read(*handle, bytes);
    files.Close(*handle);
    std::string line(bytes.begin(), bytes.begin() + std::max(count, 0L));
    // The line end is not part of the job name.
    line = line.substr(0, line.find_first_of("\r\n"));
    size_t backslash = line.rfind('\\');
    startup_.command_text = backslash == std::string::npos ? line : line.substr(backslash + 1);
    return true;
  }

  Print("job:");
  // Up to 32 characters: letters, digits and "+-."; ENTER ends the entry,
  // a special key abandons it.
  ReadInput(*this, {.input_mode = collect_settings::kInputKeypad,
                    .key_options = kKeyEnterRequired | kKeyNoLinkKeys,
                    .initial_data = kInitialPlainOnly,
                    .max_length = kJobNamePromptLength});
  NewLine(*this);
  startup_.command_text = ds().ReadText(kInputBuffer, kInputBufferSize);
  return node_state_.pending_key == 0 && !startup_.command_text.empty();
}

void Engine::ParseAndApply(std::string_view command_text) {
  CommandLine command = ParseCommandText(command_text);
  for (int i = 0; i < command.banners; ++i) {
    Print(kBanner);
    Print("\n");
  }
  if (command.unknown_parameter) WriteLog("unknown parameter: \"%s\"\n", {*command.unknown_parameter});
  startup_.start_node_name = command.start_node_name.substr(0, kStartNodeNameSize - 1);
  startup_.job_name = command.job_name;
  if (startup_.job_name.size() > kJobNameLength) {
    // The job name buffer holds a DOS file name; a longer name (a path, say)
    // is refused rather than cut to some other file's name.
    Print("Job name too long\n");
    startup_.job_name.clear();
  }
}

void Engine::CommonEnd() {
  if (job_file_ >= 0) {
    firmware_.files.Close(job_file_);
    job_file_ = -1;
  }
  ReleaseCodeBuffer();
  if (startup_.error_status != 0) {
    WriteLog("job end with error\n");
    GetKeyEcho();
  }
  Exit(startup_.error_status);
}

void Engine::ReleaseCodeBuffer() {
  if (code_buffer_ == 0) return;
  heap_.Free(code_buffer_);
  code_buffer_ = 0;
}

// Puts the terminal back into its normal state on every way out.
void Engine::Shutdown() {
  Trace("terminate job engine\n");
  ReleaseCodeBuffer();
  SetComMode(*this, terminal::kPacketMode);
  SetScanner(*this, 0);
  PrepareComPort(*this, 1);
  ClearScreen(*this);
  SetActivePage(*this, 1);
  ShowCursor(*this, 1);
}

}  // namespace engine
