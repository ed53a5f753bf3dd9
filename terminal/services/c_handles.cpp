// The handle functions of INT 60h: open, read, write and the rest on DOS
// handles. Handles start in text mode (CR LF read as "\n", "\n" written as
// CR LF) unless opened with O_BINARY or switched by setmode. Handles 0 to 4
// are DOS's devices: 0 the keypad, 1 and 2 the console, 3 and 4 nothing.
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "terminal/services/c_library.h"
#include "terminal/services/segment_access.h"

namespace engine {
namespace {

// open's flags in the 16-bit library.
constexpr uint16_t kOWrOnly = 0x0001, kORdWr = 0x0002, kOAppend = 0x0008, kOCreat = 0x0100, kOTrunc = 0x0200,
                   kOExcl = 0x0400, kOText = 0x4000, kOBinary = 0x8000;
constexpr int kDevices = 5;

using Whence = terminal::Files::Whence;

terminal::Files& Disk(Engine& engine) { return engine.firmware().files; }

// A seek by 0 from the current position moves nothing and fails on a handle that is not open,
// which makes it a test. Devices and negative numbers give false, so callers that accept devices
// must check for them separately.
bool IsOpen(Engine& engine, int handle) {
  return handle >= kDevices && Disk(engine).Seek(handle, 0, Whence::kCurrent) >= 0;
}

// Only binary handles are recorded, so any handle without a mark counts as text, the devices
// included.
bool IsText(Engine& engine, int handle) { return engine.c_runtime().binary_handles.count(handle) == 0; }

int Fail(Engine& engine, int error) {
  engine.c_runtime().error() = error;
  return -1;
}

// Records the mode of a handle that was just opened, copied or switched. The erase matters as much
// as the insert: a mark left over from an earlier use of the number would turn off the CR LF
// translation. The error is used only when there is no handle.
int Register(Engine& engine, std::optional<int> handle, bool binary, int error) {
  if (!handle) return Fail(engine, error);
  if (binary) {
    engine.c_runtime().binary_handles.insert(*handle);
  } else {
    engine.c_runtime().binary_handles.erase(*handle);
  }
  return *handle;
}

// An existing file is refused with O_CREAT and O_EXCL together, and a missing one without O_CREAT.
// Truncating and creating both use kCreate, whatever the access bits say. Otherwise append is
// looked at before plain access: flags of 0x000A give kReadAppend, 0x0002 alone gives kReadWrite.
int Open(Engine& engine, const std::string& name, uint16_t flags) {
  using Mode = terminal::Files::Mode;
  terminal::Files& disk = Disk(engine);
  bool exists = disk.Exists(name);
  if ((flags & kOCreat) != 0 && (flags & kOExcl) != 0 && exists) return Fail(engine, kEEXIST);
  if (!exists && (flags & kOCreat) == 0) return Fail(engine, kENOENT);
  Mode mode;
  if ((flags & kOTrunc) != 0 || !exists) {
    mode = Mode::kCreate;
  } else if ((flags & kOAppend) != 0) {
    mode = (flags & kORdWr) != 0 ? Mode::kReadAppend : Mode::kAppend;
  } else {
    mode = (flags & kORdWr) != 0 ? Mode::kReadWrite : (flags & kOWrOnly) != 0 ? Mode::kWrite : Mode::kRead;
  }
  return Register(engine, disk.Open(name, mode), (flags & kOBinary) != 0, kEACCES);
}

void LibOpen(Engine& engine, LibCall& call) {
  // Only the path and the flags are read; a permission word that C callers may add after them is
  // left alone.
  call.Return(static_cast<uint16_t>(Open(engine, ReadCText(engine.ds(), call.Pointer(0)), call.Word(1))));
}

// The permission word is taken and not used: DOS files have none.
int16_t LibCreat(Engine& engine, uint16_t path, [[maybe_unused]] int16_t mode) {
  std::string name = ReadCText(engine.ds(), path);
  return static_cast<uint16_t>(
      Register(engine, Disk(engine).Open(name, terminal::Files::Mode::kCreate), false, kEACCES));
}

int16_t LibClose(Engine& engine, int16_t handle) {
  // Closing a device succeeds and changes nothing, so the job can go on using it.
  if (handle >= 0 && handle < kDevices) {
    return 0;
  }
  if (!IsOpen(engine, handle)) {
    return Fail(engine, kEBADF);
  }
  bool closed = Disk(engine).Close(handle);
  engine.c_runtime().binary_handles.erase(handle);
  // The handle is gone either way; a change it could not finish was rolled
  // back.
  return closed ? 0 : Fail(engine, kENOSPC);
}

int16_t LibCommit(Engine& engine, int16_t handle) {
  bool ok = (handle >= 0 && handle < kDevices) || IsOpen(engine, handle);
  return ok ? 0 : Fail(engine, kEBADF);
}

// The copy takes over the text or binary mode of its source. Devices cannot be copied: IsOpen is
// false for them, and the empty result becomes EBADF.
int16_t LibDup(Engine& engine, int16_t handle) {
  std::optional<int> copy = IsOpen(engine, handle) ? Disk(engine).Duplicate(handle) : std::nullopt;
  return Register(engine, copy, !IsText(engine, handle), kEBADF);
}

// Success gives 0, not the target's number. The target takes the source's mode, which replaces the
// mark it had before.
int16_t LibDup2(Engine& engine, int16_t handle, int16_t target) {
  bool ok = IsOpen(engine, handle) && Disk(engine).DuplicateTo(handle, target);
  if (ok) Register(engine, target, !IsText(engine, handle), kEBADF);
  return ok ? 0 : Fail(engine, kEBADF);
}

// Finds the length by seeking to the end, then puts the position back so that the job's next read
// or write is not moved.
long Length(Engine& engine, int handle) {
  if (!IsOpen(engine, handle)) return Fail(engine, kEBADF);
  terminal::Files& disk = Disk(engine);
  long current = disk.Seek(handle, 0, Whence::kCurrent);
  long end = disk.Seek(handle, 0, Whence::kEnd);
  disk.Seek(handle, current, Whence::kStart);
  return end;
}

int32_t LibFilelength(Engine& engine, int16_t handle) { return static_cast<uint32_t>(Length(engine, handle)); }

int16_t LibEof(Engine& engine, int16_t handle) {
  long length = Length(engine, handle);
  long current = length < 0 ? -1 : Disk(engine).Seek(handle, 0, Whence::kCurrent);
  return length < 0 ? -1 : current >= length ? 1 : 0;
}

long Seek(Engine& engine, int handle, long offset, int origin) {
  if (!IsOpen(engine, handle) || origin < 0 || origin > 2) return Fail(engine, kEBADF);
  // The cast relies on Whence's values matching the C origins 0, 1 and 2; the check above keeps
  // other numbers out.
  long position = Disk(engine).Seek(handle, offset, static_cast<Whence>(origin));
  return position < 0 ? Fail(engine, kEINVAL) : position;
}

int32_t LibLseek(Engine& engine, int16_t handle, int32_t offset, int16_t origin) {
  return Seek(engine, handle, offset, origin);
}

int32_t LibTell(Engine& engine, int16_t handle) { return static_cast<uint32_t>(Seek(engine, handle, 0, 1)); }

int16_t LibChsize(Engine& engine, int16_t handle, int32_t size) {
  // The sign is tested before the cast, which would turn -1 into 4294967295.
  bool ok = IsOpen(engine, handle) && size >= 0 && Disk(engine).Resize(handle, static_cast<uint32_t>(size));
  return ok ? 0 : Fail(engine, kEACCES);
}

// Gives the number of bytes stored, 0 at the end or -1. In text mode a CR LF shrinks to one byte,
// so the result can be below the count before the end is reached. A block that is not empty still
// yields at least one byte, so 0 keeps its meaning.
int ReadHandle(Engine& engine, int handle, uint16_t buffer, size_t count) {
  count = ClipToSegment(buffer, count);
  std::vector<uint8_t> bytes;
  if (handle == 0) {
    CStreams& streams = engine.c_runtime().streams();
    // The keypad gives at most one line a call, with its "\n" as the last byte; a smaller count
    // stops it earlier.
    while (bytes.size() < count) {
      int ch = streams.GetC(kStdin);
      if (ch == kEof) break;
      bytes.push_back(static_cast<uint8_t>(ch));
      if (ch == '\n') break;
    }
  } else if (handle > 0 && handle < kDevices) {
    return 0;
  } else {
    if (!IsOpen(engine, handle)) return Fail(engine, kEBADF);
    terminal::Files& disk = Disk(engine);
    std::vector<uint8_t> raw(count);
    long got = disk.Read(handle, raw);
    if (got < 0) return Fail(engine, kEBADF);
    raw.resize(static_cast<size_t>(got));
    if (!IsText(engine, handle)) {
      bytes = std::move(raw);
    } else {
      for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\r') {
          bytes.push_back(raw[i]);
        } else if (i + 1 < raw.size()) {
          // The CR of a CR LF is dropped here and the next turn adds the "\n"; a CR before any
          // other byte is kept.
          if (raw[i + 1] != '\n') bytes.push_back('\r');
        } else {
          // A CR that ends the block: a look at the next byte decides.
          uint8_t next = 0;
          // With a count of 4, "abc\r\nd" arrives as "abc\r"; the extra byte is "\n", so "abc\n"
          // is stored, still four bytes. In "abc\rd" the extra byte is the d, and the seek gives
          // it back for the next read.
          long more = disk.Read(handle, {&next, 1});
          if (more == 1 && next == '\n') {
            bytes.push_back('\n');
          } else {
            bytes.push_back('\r');
            if (more == 1) disk.Seek(handle, -1, Whence::kCurrent);
          }
        }
      }
    }
  }
  WriteBlock(engine.ds(), buffer, bytes);
  return static_cast<int>(bytes.size());
}

int16_t LibRead(Engine& engine, int16_t handle, uint16_t buffer, uint16_t count) {
  return ReadHandle(engine, handle, buffer, count);
}

// Gives the job's own count, without the CRs added here: "a\nb" in text mode goes out as four
// bytes and returns 3. Handles 0, 3 and 4 match no branch below, so their data is dropped but
// counted as written.
int WriteHandle(Engine& engine, int handle, uint16_t buffer, size_t count) {
  std::vector<uint8_t> bytes = ReadBlock(engine.ds(), buffer, count);
  bool text = IsText(engine, handle);
  std::vector<uint8_t> raw;
  for (uint8_t byte : bytes) {
    if (byte == '\n' && text) raw.push_back('\r');
    raw.push_back(byte);
  }
  if (handle == 1 || handle == 2) {
    for (uint8_t byte : raw) engine.firmware().console.Write(byte);
  } else if (handle >= kDevices) {
    if (!IsOpen(engine, handle)) return Fail(engine, kEBADF);
    // The comparison is with the translated length, as that is what the disk was given; a short
    // write is reported as a full disk.
    if (Disk(engine).Write(handle, raw) != static_cast<long>(raw.size())) return Fail(engine, kENOSPC);
  } else if (handle < 0) {
    return Fail(engine, kEBADF);
  }
  return static_cast<int>(bytes.size());
}

int16_t LibWrite(Engine& engine, int16_t handle, uint16_t buffer, uint16_t count) {
  return WriteHandle(engine, handle, buffer, count);
}

int16_t LibSetmode(Engine& engine, int16_t handle, int16_t mode_word) {
  uint16_t mode = static_cast<uint16_t>(mode_word);  // O_TEXT and O_BINARY are its high bits
  if ((mode != kOText && mode != kOBinary) || (handle >= kDevices && !IsOpen(engine, handle)) || handle < 0) {
    return Fail(engine, kEINVAL);
  }
  // Must be read before Register changes the mark, because the job gets the old mode back.
  uint16_t previous = IsText(engine, handle) ? kOText : kOBinary;
  Register(engine, handle, mode == kOBinary, kEBADF);
  return previous;
}

int16_t LibUnlink(Engine& engine, uint16_t path) {
  bool ok = Disk(engine).Remove(ReadCText(engine.ds(), path));
  return ok ? 0 : Fail(engine, kENOENT);
}

// mktemp: the six X that end the template become a letter and five digits
// that name no existing file.
uint16_t LibMktemp(Engine& engine, uint16_t pointer) {
  std::string name = ReadCText(engine.ds(), pointer);
  if (pointer == 0 || name.size() < 6 || name.compare(name.size() - 6, 6, "XXXXXX") != 0) {
    return 0;
  }
  CRunTime& runtime = engine.c_runtime();
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    // Runs from 1 to 99999 and then starts again at 1, so the number fits the five places and the
    // padding length below stays at zero or more. From a counter of 0, "TMXXXXXX" first gives
    // "TMa00001"; if that exists, "TMb00002" is tried, and after z the call gives up.
    runtime.temp_counter = runtime.temp_counter % 99999 + 1;
    std::string digits = std::to_string(runtime.temp_counter);
    std::string candidate = name.substr(0, name.size() - 6) + letter + std::string(5 - digits.size(), '0') + digits;
    if (!Disk(engine).Exists(candidate)) {
      // The candidate is exactly as long as the template, so it fits over it. Only the name is
      // made; no file is created.
      WriteCText(engine.ds(), pointer, candidate);
      return pointer;
    }
  }
  return 0;
}

}  // namespace

void BindCHandleFunctions(LibBindings& bindings) {
  bindings.Bind<LibChsize>("chsize");
  bindings.Bind<LibClose>("close");
  bindings.Bind<LibCommit>("commit");
  bindings.Bind<LibCreat>("creat");
  bindings.Bind<LibDup>("dup");
  bindings.Bind<LibDup2>("dup2");
  bindings.Bind<LibEof>("eof");
  bindings.Bind<LibFilelength>("filelength");
  bindings.Bind<LibLseek>("lseek");
  bindings.Bind<LibMktemp>("mktemp");
  bindings.Bind("open", LibOpen);
  bindings.Bind<LibRead>("read");
  bindings.Bind<LibSetmode>("setmode");
  bindings.Bind<LibTell>("tell");
  bindings.Bind<LibUnlink>("unlink");
  bindings.Bind<LibWrite>("write");
}

}  // namespace engine
