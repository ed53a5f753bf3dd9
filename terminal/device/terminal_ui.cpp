/*
 * Paints the device's screen with curses and turns typed keys into device keys, scans and debugger
 * commands. At a program's wait, Wait checks the watched source, redraws, takes one key and passes
 * it to the first part that claims it: session end, debug pane, scan line, screenshot, and last
 * the device. Watch does the little that is possible while job code runs without waiting, and
 * Stopped holds the job in a key loop of its own. They share the status text, which Draw shows and
 * drops when a program ends. Sessions end by exceptions thrown from here. Start must come before
 * Wait or Draw, which do not check for it.
 */
#include "terminal/device/terminal_ui.h"

#include <curses.h>

#include <algorithm>
#include <clocale>
#include <iterator>
#include <string_view>

#include "terminal/device/screen_dump.h"
#include "terminal/device/running_notice.h"
#include "terminal/device/screen_png.h"
#include "terminal/device/script_player.h"

namespace terminal {
namespace {

// The frame's top border is on row kTop and its left border on column kLeft - 1, so a cell lands
// at kTop + 1 + row, kLeft + column: cell 0,4 is drawn at 2,6.
constexpr int kTop = 1;
constexpr int kLeft = 2;
// One interval for three uses: how long an idle wait lasts, how often a stopped job is redrawn,
// and how often the watched source is looked at.
constexpr int kPollMilliseconds = 200;
// A control key arrives as its letter's code less 0x40: S is 0x53, so Ctrl-S is 0x13.
constexpr int kCtrlB = 0x02;
constexpr int kCtrlC = 0x03;
constexpr int kCtrlQ = 0x11;
constexpr int kCtrlS = 0x13;

// The number of entries and the longest one enter into the size asked of the host terminal, so a
// longer or additional entry can raise it.
constexpr const char* kLegend[] = {
    "Esc    abort (0x84)",   "F1-F4  F1-F4",        "F5     escape (0x1B)", "F6     key 0x80",
    "Arrows 0x10-0x13",      "Enter  ENTER",        "Bksp   backspace",     "^S     type a scan",
    "^Q     quit",           "^C     end at once",  "F7     save a PNG",
    "1 Y Enter  yes to a ?", "0 N Bksp   no to a ?",
};

// The device key for a curses key, or -1.
int DeviceKey(int ch) {
  // Enter and Backspace have several codes because terminals differ in what they send. Other keys
  // pass only as printable ASCII; the rest, such as F8 or a byte of a UTF-8 character, give -1 and
  // are dropped by Wait.
  switch (ch) {
    case 27: return 0x84;
    case KEY_F(1): return 0x86;
    case KEY_F(2): return 0x87;
    case KEY_F(3): return 0x88;
    case KEY_F(4): return 0x89;
    case KEY_F(5): return 0x1B;
    case KEY_F(6): return 0x80;
    case KEY_RIGHT: return 0x10;
    case KEY_LEFT: return 0x11;
    case KEY_DOWN: return 0x12;
    case KEY_UP: return 0x13;
    case '\n':
    case '\r':
    case KEY_ENTER: return 0x0D;
    case KEY_BACKSPACE:
    case 127:
    case 8: return 0x08;
    default: return ch >= 0x20 && ch < 0x7F ? ch : -1;
  }
}

}  // namespace

TerminalUi::~TerminalUi() { Stop(); }

void TerminalUi::Start() {
  if (started_) return;
  // The locale has to be set before initscr, or curses would not draw double-byte characters
  // properly.
  std::setlocale(LC_ALL, "");
  // Curses waits this many milliseconds after an Esc to see whether a function key's sequence
  // follows; a short wait makes the abort key prompt.
  set_escdelay(25);
  initscr();
  // In raw mode Ctrl-C, Ctrl-Q and Ctrl-S come in as plain keys, instead of raising a signal or
  // stopping the terminal's output.
  raw();
  noecho();
  // Without keypad, arrows and function keys would arrive as an Esc and further characters, and so
  // be taken for the abort key.
  keypad(stdscr, TRUE);
  started_ = true;
}

void TerminalUi::Stop() {
  // The flag lets the destructor call this again after an explicit Stop without a second endwin.
  if (!started_) return;
  endwin();
  started_ = false;
}

namespace {

// The host terminal's size that the frame, its status lines and the legend need.
int NeededColumns() {
  // With a screen of 20 columns and a longest entry of 21 characters this gives 2 + 20 + 4 + 21 =
  // 47 columns; the 4 covers the right border and the gap before the legend.
  size_t longest = 0;
  for (const char* entry : kLegend) longest = std::max(longest, std::string_view(entry).size());
  return kLeft + Screen::kMaxColumns + 4 + static_cast<int>(longest);
}
// The status line has a row of its own below the frame, its beeper mark and
// the legend, in either font.
int StatusRow() { return std::max(kTop + 3 + Screen::kMaxRows, kTop + static_cast<int>(std::size(kLegend))) + 1; }
int NeededRows() { return StatusRow() + 1; }
bool LargeEnough() { return COLS >= NeededColumns() && LINES >= NeededRows(); }

}  // namespace

void TerminalUi::Draw(const Device& device) {
  const Screen& screen = device.screen();
  // A status text belongs to the job that was running when it was set.
  if (device.programs_ended() != programs_seen_) {
    // The count moves on with the text, so a notice kept for after the program is shown once its
    // end is seen and then lasts until the next program ends.
    programs_seen_ = device.programs_ended();
    status_ = std::move(after_program_);
    after_program_.clear();
  }
  // Only the curses buffer is emptied; refresh sends what differs from the terminal's present
  // contents, so frequent full redraws do not flicker.
  erase();
  if (!LargeEnough()) {
    // Drawn again at the next wait, which a resize also ends.
    mvprintw(0, 0, "pdt needs %d by %d", NeededColumns(), NeededRows());
    mvprintw(1, 0, "this terminal: %d by %d", COLS, LINES);
    mvprintw(2, 0, "enlarge it; keys wait until then; ^Q quits");
    refresh();
    return;
  }
  int columns = screen.columns();
  int rows = screen.rows();
  mvprintw(0, kLeft, "pdt  page %d  font %d%s%s", screen.active_page(), screen.font(),
           device.scanner_on() ? "  scanner on" : "", device.link_ready() ? "  link" : "");
  mvaddch(kTop, kLeft - 1, ACS_ULCORNER);
  mvhline(kTop, kLeft, ACS_HLINE, columns);
  mvaddch(kTop, kLeft + columns, ACS_URCORNER);
  for (int row = 0; row < rows; ++row) {
    mvaddch(kTop + 1 + row, kLeft - 1, ACS_VLINE);
    // One column per cell; a double-byte character is one wide character.
    mvaddstr(kTop + 1 + row, kLeft, RowText(screen, row).c_str());
    mvaddch(kTop + 1 + row, kLeft + columns, ACS_VLINE);
  }
  mvaddch(kTop + 1 + rows, kLeft - 1, ACS_LLCORNER);
  mvhline(kTop + 1 + rows, kLeft, ACS_HLINE, columns);
  mvaddch(kTop + 1 + rows, kLeft + columns, ACS_LRCORNER);
  if (flash_ > 0) {
    mvaddstr(kTop + 2 + rows, kLeft, "* BEEP *");
    // The mark is counted in redraws, not in time: at idle waits three of them last about 0.6 s,
    // and typing shortens that.
    --flash_;
  }
  int legend_column = kLeft + Screen::kMaxColumns + 4;
  int line = kTop;
  for (const char* entry : kLegend) mvaddstr(line++, legend_column, entry);
  if (!status_.empty()) mvaddnstr(StatusRow(), kLeft, status_.c_str(), std::max(0, COLS - kLeft));
  if (pane_shown_ && pane_) {
    // The pane's rows are not part of the needed size, so it gets what is left: with the status
    // line on row 15, a terminal of 24 rows has room for 8 lines and the others are cut.
    int row = StatusRow() + 1;
    for (const std::string& text : pane_->Lines(pane_state_, static_cast<size_t>(std::max(1, COLS - kLeft)))) {
      if (row >= LINES) break;
      mvaddstr(row++, kLeft, text.c_str());
    }
  }

  // The cursor is placed after everything else is drawn, because each curses output call moves it
  // and refresh leaves it at the last position.
  CursorPos cursor = screen.cursor();
  if (screen.cursor_shown()) {
    curs_set(1);
    move(kTop + 1 + cursor.row, kLeft + cursor.column);
  } else {
    curs_set(0);
  }
  refresh();
}

std::string TerminalUi::ReadScanLine(Device& device) {
  std::string data;
  for (;;) {
    status_ = "scan: " + data + "_  (Enter sends, Esc cancels)";
    Draw(device);
    // A timeout stays in force for later getch calls, so each reader sets its own; this one blocks
    // until a key comes, and the job stands still meanwhile.
    timeout(-1);
    int ch = getch();
    if (ch == 27) data.clear();
    if (ch == 27 || ch == '\n' || ch == '\r' || ch == KEY_ENTER) break;
    if ((ch == KEY_BACKSPACE || ch == 127 || ch == 8) && !data.empty()) data.pop_back();
    if (ch >= 0x20 && ch < 0x7F) data.push_back(static_cast<char>(ch));
  }
  status_.clear();
  return data;
}

std::string TerminalUi::ReadLine(Device& device, const std::string& prompt) {
  std::string text;
  for (;;) {
    status_ = prompt + text + "_  (Enter takes it, Esc cancels)";
    Draw(device);
    timeout(-1);
    int ch = getch();
    if (ch == 27) text.clear();
    if (ch == 27 || ch == '\n' || ch == '\r' || ch == KEY_ENTER) break;
    if ((ch == KEY_BACKSPACE || ch == 127 || ch == 8) && !text.empty()) text.pop_back();
    if (ch >= 0x20 && ch < 0x7F) text.push_back(static_cast<char>(ch));
  }
  status_.clear();
  return text;
}

void TerminalUi::SetDebug(DebugSession* session, std::function<const DebugInfo*()> info, Device* device,
                          bool control) {
  debug_ = session;
  debug_device_ = device;
  pane_ = std::make_unique<DebugPane>(*session, std::move(info));
  pane_control_ = control;
  // Under gdb the pane only displays. Registering it as controller as well would give the
  // processor two drivers.
  if (control) session->SetController(this);
}

void TerminalUi::Notice(Device& device, const std::string& text) {
  if (!started_) return;
  if (status_ != text) {
    status_ = text;
    Draw(device);
  }
  timeout(0);
  int ch = getch();
  if (ch == kCtrlC) throw SessionEnd{kInterruptedStatus, "interrupted (Ctrl-C)", Ending::kInterrupted};
  // The key goes back into the curses queue, so the program still gets it at its next wait.
  if (ch != ERR) ungetch(ch);
}

void TerminalUi::AskNodeBreakpoint(Device& device) {
  std::string name = ReadLine(device, "stop when node starts (empty: none): ");
  if (name.empty()) {
    debug_->SetNodeBreakpoint(0);
    status_ = "no node breakpoint";
    return;
  }
  int id = pane_->NodeByName(name);
  // Id 0 stands for no node. An unknown name returns before the breakpoint is touched, so an
  // earlier one stays set.
  if (id == 0) {
    status_ = "no node " + name + " in this job";
    return;
  }
  debug_->SetNodeBreakpoint(id);
  status_ = "stops when node " + name + " starts";
}

// True means the key is used up and must not reach the job. Without a pane nothing is claimed. F10
// and F11 only place a request here; the stop itself comes later through Stopped.
bool TerminalUi::PaneKey(Device& device, int ch) {
  if (pane_ == nullptr) return false;
  if (ch == KEY_F(9)) {
    pane_shown_ = !pane_shown_;
  } else if (ch == KEY_F(10) || ch == KEY_F(11) || ch == KEY_F(12) || ch == kCtrlB) {
    if (!pane_control_) {
      status_ = "gdb drives the processor (pdt --gdb)";
    } else if (ch == KEY_F(10)) {
      debug_->RequestStep();
      pane_state_ = "running: stops at the next instruction of job code";
    } else if (ch == KEY_F(11)) {
      debug_->RunToNextNode();
      pane_state_ = "running: stops when the next node starts";
    } else if (ch == kCtrlB) {
      AskNodeBreakpoint(device);
    }
    pane_shown_ = true;
  } else {
    return false;
  }
  Draw(device);
  return true;
}

DebugController::Resume TerminalUi::Stopped(DebugSession& session, const DebugEvent& event) {
  // Without a running UI nobody could press a key to resume, so the job simply goes on.
  if (!started_ || debug_device_ == nullptr) return Resume::kContinue;
  Device& device = *debug_device_;
  pane_shown_ = true;
  pane_state_ = DebugPane::Describe(event, session);
  for (;;) {
    Draw(device);
    timeout(kPollMilliseconds);
    int ch = getch();
    if (ch == kCtrlC) throw SessionEnd{kInterruptedStatus, "interrupted (Ctrl-C)", Ending::kInterrupted};
    if (ch == kCtrlQ) throw SessionEnd{EndingStatus(Ending::kOperatorQuit), "ended with Ctrl-Q", Ending::kOperatorQuit};
    // Leaving the loop resumes the job, while continue keeps it stopped; a poll that times out
    // ends in the latter and just redraws. F11 resumes with kContinue because the session itself
    // looks for the next node, and F9 hides the pane and lets the job run on.
    Resume resume = Resume::kContinue;
    if (ch == KEY_F(10)) {
      resume = Resume::kStep;
    } else if (ch == KEY_F(11)) {
      session.RunToNextNode();
    } else if (ch == kCtrlB) {
      AskNodeBreakpoint(device);
      continue;
    } else if (ch == KEY_F(9)) {
      pane_shown_ = false;
    } else if (ch != KEY_F(12) && ch != 'c') {
      continue;
    }
    pane_state_ = resume == Resume::kStep ? "running: one instruction" : "running";
    return resume;
  }
}

void TerminalUi::CheckSource(Device& device) {
  auto now = std::chrono::steady_clock::now();
  if (source_watch_ == nullptr || now - source_checked_ < std::chrono::milliseconds(kPollMilliseconds)) return;
  // Noted before the check, so the interval holds whatever the check finds.
  source_checked_ = now;
  if (!source_watch_->Changed()) return;
  std::string error;
  const std::string source = source_watch_->source().filename().string();
  if (!source_watch_->Rebuild(&error)) {
    status_ = "build failed, the old job runs on: " + error;
    device.trace().Line("watch build failed: " + error);
    return;
  }
  device.trace().Line("watch rebuilt " + source_watch_->job_file().filename().string());
  // The text is kept aside because the throw ends the current program, and Draw would then clear
  // an ordinary status text.
  NoticeAfterProgram("rebuilt " + source + ", restarted");
  throw SourceRebuilt{};
}

void TerminalUi::Wait(Device& device, WaitKind) {
  // This comes before a key is read, so a restart by exception does not swallow one.
  CheckSource(device);
  // The program waits again: the notice of running job code is over.
  if (!running_notice_.empty() && status_ == running_notice_) status_.clear();
  // Forgotten even if another text has replaced it; otherwise Watch would take the same wording in
  // the next long run for already shown.
  running_notice_.clear();
  Draw(device);
  // A wait that sees no input within the poll time returns, so that the
  // program's loop goes on (and a running clock or a beep mark updates).
  int ch;
  // Held keys go first, one per wait. While the terminal is still too small they stay put: taking
  // A from A, B would put it back behind B.
  if (!held_.empty() && LargeEnough()) {
    ch = held_.front();
    held_.pop_front();
  } else {
    timeout(kPollMilliseconds);
    ch = getch();
  }
  if (ch == ERR || ch == KEY_RESIZE) return;  // a resize is drawn at the next wait
  if (ch == kCtrlC) throw SessionEnd{kInterruptedStatus, "interrupted (Ctrl-C)", Ending::kInterrupted};
  // Both ending keys are handled before the size check, so they work while the size notice is up
  // and are not held.
  if (ch == kCtrlQ) {
    if (recorder_ != nullptr) recorder_->Quit(device.screen());
    throw SessionEnd{EndingStatus(Ending::kOperatorQuit), "ended with Ctrl-Q", Ending::kOperatorQuit};
  }
  // Keys typed while the size notice hides the screen wait for it.
  if (!LargeEnough()) {
    held_.push_back(ch);
    return;
  }
  if (PaneKey(device, ch)) return;
  if (ch == kCtrlS) {
    // The screen as the program left it, before the scan line covered it.
    Screen before = device.screen();
    std::string data = ReadScanLine(device);
    // Recorded ahead of delivery, so a scan that the device then drops is in the recording too.
    if (!data.empty() && recorder_ != nullptr) recorder_->ScanLine(before, data);
    if (!data.empty() && !device.DeliverScan(Scan{data, kScriptScanCodeType, 0})) {
      status_ = "scanner is off: scan dropped";
    }
    Draw(device);
    return;
  }
  if (ch == KEY_F(7)) {
    // The next free name, so that earlier pictures stay.
    std::error_code made;
    // The error_code forms keep a directory that cannot be made from throwing; success or failure
    // is reported from WritePng's result.
    std::filesystem::create_directories(screenshot_dir_, made);
    std::filesystem::path dir = std::filesystem::absolute(screenshot_dir_, made).lexically_normal();
    std::filesystem::path path;
    do {
      // The counter goes on from the last picture: if 1 and 2 exist, the first F7 saves 3 and the
      // next one starts looking at 4.
      path = dir / ("pdt-screen-" + std::to_string(++screenshots_) + ".png");
    } while (std::filesystem::exists(path));
    std::string err;
    status_ = WritePng(path, RenderLcd(device.screen()), &err) ? "saved " + path.string() : err;
    Draw(device);
    return;
  }
  int key = DeviceKey(ch);
  if (key < 0) return;
  // The recorder has to see the screen the operator answered, so it comes before the delivery,
  // which may lead to a change.
  if (recorder_ != nullptr) recorder_->Key(device.screen(), static_cast<uint8_t>(key));
  device.DeliverKey(static_cast<uint8_t>(key));
}

void TerminalUi::Watch(Device& device) {
  // Looks for Ctrl-C without taking other keys away from the program.
  if (!started_) return;
  timeout(0);
  int ch = getch();
  if (ch == kCtrlC) throw SessionEnd{kInterruptedStatus, "interrupted (Ctrl-C)", Ending::kInterrupted};
  if (ch != ERR) ungetch(ch);
  // Job code that runs on without waiting: the status line says so, once a second.
  std::string notice = RunningNotice(device.seconds_since_wait(), device.stall_limit());
  // Called repeatedly while job code runs, so it redraws only when the wording has changed.
  if (notice != running_notice_) {
    running_notice_ = notice;
    status_ = notice;
    Draw(device);
  }
}

void TerminalUi::ProgramsEnded(Device&) {
  if (recorder_ != nullptr) recorder_->ProgramsEnded();
}

void TerminalUi::Beeped(int, int) {
  if (!started_) return;
  beep();
  flash();
  // Another beep during the mark starts the count afresh; it does not add to it.
  flash_ = 3;
}

}  // namespace terminal
