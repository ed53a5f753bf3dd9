// Where a script player takes its events from, one at a time: a list made
// in memory, or a reader that parses a script file or pipe line by line as
// the session asks for events, holding one block of the input and the
// events of one line, however long the script.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "terminal/device/script.h"

namespace terminal {

class ScriptSource {
 public:
  virtual ~ScriptSource() = default;
  // The next event; nullopt at the end of the script, or where it cannot be
  // read on, with why in error().
  virtual std::optional<ScriptEvent> Next() = 0;
  // Empty, or why the script cannot be read on: a message ready to show.
  virtual const std::string& error() const = 0;
  // The events the source has at hand and not yet given: all that are left
  // of a list, those left of the line a reader is at.
  virtual size_t left() const = 0;
};

// Events made in memory (tests, parsed scripts).
class ScriptEventList : public ScriptSource {
 public:
  explicit ScriptEventList(std::vector<ScriptEvent> events) : events_(std::move(events)) {}
  std::optional<ScriptEvent> Next() override;
  const std::string& error() const override { return error_; }
  size_t left() const override { return events_.size() - next_; }

 private:
  std::vector<ScriptEvent> events_;
  size_t next_ = 0;
  std::string error_;  // always empty
};

// A script read from a file descriptor as its events are asked for: it
// holds one block of the input and one line, parsed (a type line as its
// keys, each made an event when it is asked for). Errors
// name the script as `name`: a line that does not parse ("NAME: line N:
// what" and the line), NUL bytes in what was read, a failed read.
class ScriptReader : public ScriptSource {
 public:
  static constexpr size_t kBlockSize = 65536;  // bytes read at a time

  // Reads `fd` from where it stands; closes it when `owns_fd` is set.
  ScriptReader(int fd, std::string name, bool owns_fd);
  ~ScriptReader() override;
  ScriptReader(const ScriptReader&) = delete;
  ScriptReader& operator=(const ScriptReader&) = delete;

  std::optional<ScriptEvent> Next() override;
  const std::string& error() const override { return error_; }
  size_t left() const override {
    return (line_.events.size() - next_event_) + (line_.keys.size() - next_key_);
  }
  // Bytes read and not yet parsed, with the part of a line read so far.
  size_t held_bytes() const { return (end_ - begin_) + text_.size(); }
  int line_number() const { return line_number_; }
  // Parses every line left, keeping none; false at an error (error()).
  bool ReadThrough();

 private:
  // The next line into text_; false at the end of the input or an error.
  bool ReadLine();
  // Refills the block; false at the end of the input or an error.
  bool Fill();

  int fd_;
  std::string name_;
  bool owns_fd_;
  std::unique_ptr<char[]> block_;
  size_t begin_ = 0, end_ = 0;  // the unread part of block_
  std::string text_;  // the line being read
  int line_number_ = 0;
  ScriptLine line_;  // the last line parsed, and what of it was given
  size_t next_event_ = 0;
  size_t next_key_ = 0;
  bool at_end_of_input_ = false;  // a read gave nothing: not read again
  bool done_ = false;             // no more events: the end, or an error
  std::string error_;
};

// Opens the script at `path` ("-" for standard input) for a session. Usage
// errors are found here, before the session starts: a directory, a file
// that cannot be opened, and for a regular file anything the reader would
// stop at later (a first pass reads it whole, keeping nothing, then goes
// back to where it began). A pipe or terminal is read only as the session
// goes: its errors end the session when they are reached. nullptr with the
// message in *error when the script cannot be used.
std::unique_ptr<ScriptReader> OpenScript(const std::string& path, std::string* error);

}  // namespace terminal
