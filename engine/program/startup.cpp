// taskel's entry: terminal checks, command line, job loading, the run of the
// job and the shutdown handler.
#include "engine/core/command_line.h"
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/input/key_input.h"
#include "engine/program/taskel_program.h"
#include "engine/runner/node_runner.h"
#include "terminal/services/display.h"
#include "terminal/services/font.h"
#include "terminal/services/national_charset.h"
#include "terminal/services/scanner.h"
#include "terminal/services/serial.h"
#include "terminal/services/wide_font.h"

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

// The command text when taskel was started without arguments: the first
// line of "jobname.txt" (a DOS path keeps only its file name), or the
// operator's entry at the "job:" prompt. False when there is none.
bool ReadJobName(Engine& engine) {
  terminal::Files& files = engine.firmware().files;
  StartupState& startup = engine.startup();
  if (auto handle = files.Open("jobname.txt", terminal::Files::Mode::kRead)) {
    std::vector<uint8_t> bytes(kCommandTextSize - 1);
    long count = files.Read(*handle, bytes);
    files.Close(*handle);
    std::string line(bytes.begin(), bytes.begin() + std::max(count, 0L));
    // The line end is not part of the job name.
    line = line.substr(0, line.find_first_of("\r\n"));
    size_t backslash = line.rfind('\\');
    startup.command_text = backslash == std::string::npos ? line : line.substr(backslash + 1);
    return true;
  }

  engine.Print("job:");
  // Up to 32 characters: letters, digits and "+-."; ENTER ends the entry,
  // a special key abandons it.
  ReadInput(engine, {.input_mode = collect_settings::kInputKeypad,
                     .key_options = kKeyEnterRequired | kKeyNoLinkKeys,
                     .initial_data = kInitialPlainOnly,
                     .max_length = kJobNamePromptLength});
  NewLine(engine);
  startup.command_text = engine.ds().ReadText(kInputBuffer, kInputBufferSize);
  return engine.node_state().pending_key == 0 && !startup.command_text.empty();
}

void ParseAndApply(Engine& engine, std::string_view command_text) {
  StartupState& startup = engine.startup();
  CommandLine command = ParseCommandText(command_text);
  for (int i = 0; i < command.banners; ++i) {
    engine.Print(kBanner);
    engine.Print("\n");
  }
  if (command.unknown_parameter) engine.WriteLog("unknown parameter: \"%s\"\n", {*command.unknown_parameter});
  startup.start_node_name = command.start_node_name.substr(0, kStartNodeNameSize - 1);
  startup.job_name = command.job_name;
  if (startup.job_name.size() > kJobNameLength) {
    // The job name buffer holds a DOS file name; a longer name (a path, say)
    // is refused rather than cut to some other file's name.
    engine.Print("Job name too long\n");
    startup.job_name.clear();
  }
}

// Puts the terminal back into its normal state on every way out.
void Shutdown(Engine& engine) {
  engine.Trace("terminate job engine\n");
  int language = engine.startup().language;
  if (language == 1 || language == 2) UnloadWideFont(engine);
  engine.ReleaseCodeBuffer();
  SetComMode(engine, terminal::kPacketMode);
  SetScanner(engine, 0);
  PrepareComPort(engine, 1);
  ClearScreen(engine);
  SetActivePage(engine, 1);
  ShowCursor(engine, 1);
}

}  // namespace

int TaskelProgram::Start(Engine& engine, const std::vector<std::string>& args) const {
  StartupState& startup = engine.startup();
  engine.CreateLog();
  terminal::DosVersion version = engine.firmware().system.Version();
  startup.dos_major = version.major;
  startup.model = version.model;
  if (startup.dos_major >= 3) {
    // Not on the terminal: show who we are and leave every job file alone.
    engine.Print(kBanner);
    engine.GetKeyEcho();
    return 1;
  }
  if (!engine.AddExitHandler([&engine] { Shutdown(engine); })) {
    engine.Print("Register _onexit error\n");
    engine.CommonEnd();
  }

  if (!args.empty()) {
    startup.command_text = JoinArguments(args);
  } else if (!ReadJobName(engine)) {
    engine.CommonEnd();
  }
  ParseAndApply(engine, startup.command_text);
  if (startup.job_name.empty()) engine.CommonEnd();

  SetFont(engine, 1);
  if (startup.model != kTerminalModel) {
    engine.Print("Invalid portable\ntype (RQ-410)\n");
    engine.CommonEnd();
  }
  engine.WriteLog("start job engine with job '%s'\n", {startup.job_name});
  if (!engine.LoadJob(startup.job_name)) engine.CommonEnd();

  startup.error_status = 0;
  startup.language = JobStructByte(engine, kStructLanguage);
  engine.Trace("language: %s\n", {LanguageName(startup.language)});
  // Chinese and Japanese load a double-byte font instead; without it the
  // job runs on after a key, its texts shown byte by byte.
  if (startup.language == 1 || startup.language == 2) {
    if (LoadWideFont(engine) == 0) engine.GetKeyEcho();
  } else {
    SetUpNationalCharset(engine, startup.language);
  }
  RunJob(engine);
  engine.CommonEnd();
}

}  // namespace engine
