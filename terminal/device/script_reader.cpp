/*
 * Turns script text from a descriptor into events on demand: Next gives what is left of the parsed
 * line, and only when that is used up does ReadLine gather another from the block Fill reads. An
 * error or the end of input sets done_, after which nothing more is read or given. OpenScript runs
 * one reader over a whole regular file to find its errors, rewinds, and returns a second reader on
 * the same descriptor.
 */
#include "terminal/device/script_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace terminal {

std::optional<ScriptEvent> ScriptEventList::Next() {
  // Events are moved out of the list, so each can be given just once; next_ stops at the size, and
  // later calls keep returning nullopt.
  if (next_ == events_.size()) return std::nullopt;
  return std::move(events_[next_++]);
}

ScriptReader::ScriptReader(int fd, std::string name, bool owns_fd)
    : fd_(fd), name_(std::move(name)), owns_fd_(owns_fd), block_(new char[kBlockSize]) {}

ScriptReader::~ScriptReader() {
  if (owns_fd_) ::close(fd_);
}

bool ScriptReader::Fill() {
  while (!at_end_of_input_) {
    ssize_t count = ::read(fd_, block_.get(), kBlockSize);
    // A signal that interrupts the read is not an error: the same read is tried again.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      error_ = "cannot read the script " + EscapeControlBytes(name_) + ": " + std::strerror(errno);
      return false;
    }
    if (count == 0) {
      at_end_of_input_ = true;
      return false;
    }
    begin_ = 0;
    end_ = static_cast<size_t>(count);
    // The search covers the whole block before any line of it is parsed, so a NUL also discards
    // good lines ahead of it in that block: "key a", then a NUL, gives no event at all.
    if (std::memchr(block_.get(), '\0', end_) != nullptr) {
      error_ = "the script " + EscapeControlBytes(name_) + " is not text (it holds NUL bytes)";
      begin_ = end_ = 0;
      return false;
    }
    return true;
  }
  return false;
}

bool ScriptReader::ReadLine() {
  text_.clear();
  for (;;) {
    // Input that ends without a line feed still gives its last line; the next call clears text_,
    // finds the end again and returns false. After a read error the partial line is dropped.
    if (begin_ == end_ && !Fill()) return error_.empty() && !text_.empty();
    const char* start = block_.get() + begin_;
    const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    if (newline != nullptr) {
      text_.append(start, newline);
      begin_ += static_cast<size_t>(newline - start) + 1;
      return true;
    }
    // No line feed in the block: keep this part and read on. A comment of 100000 bytes at the
    // start of a file takes 65536 from the first block and 34464 from the second.
    text_.append(start, end_ - begin_);
    begin_ = end_;
  }
}

std::optional<ScriptEvent> ScriptReader::Next() {
  for (;;) {
    if (next_event_ < line_.events.size()) return std::move(line_.events[next_event_++]);
    if (next_key_ < line_.keys.size()) return line_.KeyEvent(next_key_++);
    // Both indexes go back to 0 along with the lists, since left() subtracts them from the list
    // sizes and would wrap around. A comment or blank line leaves both lists empty, and the loop
    // goes on to the next line.
    next_event_ = next_key_ = 0;
    line_.events.clear();
    line_.keys.clear();
    if (done_ || !ReadLine()) {
      done_ = true;
      text_.clear();
      return std::nullopt;
    }
    std::string line_error;
    if (!ParseScriptLine(text_, ++line_number_, line_, &line_error)) {
      error_ = EscapeControlBytes(name_) + ": " + line_error;
      done_ = true;
      line_.events.clear();
      line_.keys.clear();
      text_.clear();
      return std::nullopt;
    }
    text_.clear();
  }
}

bool ScriptReader::ReadThrough() {
  while (!done_ && ReadLine()) {
    std::string line_error;
    if (!ParseScriptLine(text_, ++line_number_, line_, &line_error)) {
      error_ = EscapeControlBytes(name_) + ": " + line_error;
      break;
    }
  }
  done_ = true;
  text_.clear();
  line_.events.clear();
  line_.keys.clear();
  return error_.empty();
}

std::unique_ptr<ScriptReader> OpenScript(const std::string& path, std::string* error) {
  bool standard_input = path == "-";
  int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  auto fail = [&](std::string message) {
    if (fd >= 0 && !standard_input) ::close(fd);
    *error = std::move(message);
    return nullptr;
  };
  std::string shown = EscapeControlBytes(path);
  if (fd < 0) return fail("cannot read the script " + shown + ": " + std::strerror(errno));
  struct stat info;
  if (::fstat(fd, &info) != 0) return fail("cannot read the script " + shown + ": " + std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return fail("the script " + shown + " is a directory");
  if (S_ISREG(info.st_mode)) {
    // Standard input may be a file already read in part, so the place to return to is asked for,
    // not taken as 0.
    off_t start = ::lseek(fd, 0, SEEK_CUR);
    if (start >= 0) {
      // This reader does not own the descriptor; its destructor leaves it open for the reader
      // returned below.
      ScriptReader check(fd, path, false);
      if (!check.ReadThrough()) return fail(check.error());
      if (::lseek(fd, start, SEEK_SET) < 0) {
        return fail("cannot read the script " + shown + ": " + std::strerror(errno));
      }
    }
  }
  return std::make_unique<ScriptReader>(fd, path, !standard_input);
}

}  // namespace terminal
