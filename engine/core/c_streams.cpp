/*
 * Implements buffered C streams over DOS file handles, the keypad and the console, for job code
 * that holds 16-bit pointers into a stream table in its data segment. A pointer is turned into a
 * slot by Find, and Mirror copies the slot's flags and handle back into the table. Each file
 * stream has one buffer that serves reading or writing, never both at once; Sync ends either phase
 * and brings the handle to the stream's own position before the direction changes, a seek or a
 * close. Failures go to the stream's error flag, to the shared errno, or to both.
 */
#include "engine/core/c_streams.h"

namespace engine {
namespace {

constexpr size_t kBufferSize = 512;  // BUFSIZ of the 16-bit library
// Counts the typed characters without the line end, so a full line hands out 128 bytes.
constexpr size_t kKeypadLineLimit = 127;

// The flag bits of the 16-bit library's FILE structure.
constexpr uint8_t kIoRead = 0x01, kIoWrite = 0x02, kIoEof = 0x10, kIoError = 0x20, kIoReadWrite = 0x80;

struct ParsedMode {
  terminal::Files::Mode files_mode;
  bool readable, writable, append, text;
};

// The first letter picks the access, and the rest may hold '+', 'b' and 't' in any order, so "r+b"
// and "rb+" both give kReadWrite, readable, writable and binary. Anything else gives nullopt.
// Without a 'b' the stream is in text mode.
std::optional<ParsedMode> ParseMode(std::string_view mode) {
  if (mode.empty()) return std::nullopt;
  bool plus = false, text = true;
  for (char ch : mode.substr(1)) {
    if (ch == '+') {
      plus = true;
    } else if (ch == 'b') {
      text = false;
    } else if (ch != 't') {
      return std::nullopt;
    }
  }
  using Mode = terminal::Files::Mode;
  switch (mode[0]) {
    case 'r': return ParsedMode{plus ? Mode::kReadWrite : Mode::kRead, true, plus, false, text};
    case 'w': return ParsedMode{Mode::kCreate, plus, true, false, text};
    case 'a': return ParsedMode{plus ? Mode::kReadAppend : Mode::kAppend, plus, true, true, text};
    default: return std::nullopt;
  }
}

}  // namespace

CStreams::CStreams(terminal::Files& files, terminal::Console& console, terminal::SegmentView ds, int& error)
    : files_(files), console_(console), ds_(ds), error_(error) {
  // The standard streams take slots 0 to 4 with handles of the same numbers. Slot 3 is the one
  // that both reads and writes, so its mirrored flags are 0x01 + 0x02 + 0x80 = 0x83.
  const Device devices[kStandardStreams] = {Device::kKeypad, Device::kConsole, Device::kConsole, Device::kNull,
                                            Device::kNull};
  for (size_t slot = 0; slot < kStandardStreams; ++slot) {
    Stream& s = streams_[slot];
    s.live = true;
    s.device = devices[slot];
    s.handle = static_cast<int>(slot);
    s.readable = slot == 0 || slot == 3;
    s.writable = slot != 0;
    Mirror(slot);
  }
}

// Gives back file handles only. Pending bytes are written, and temporary files removed, by Close
// or EndProgram before this point.
CStreams::~CStreams() {
  for (Stream& s : streams_) {
    if (s.live && s.device == Device::kFile) files_.Close(s.handle);
  }
}

CStreams::Stream* CStreams::Find(uint16_t stream) {
  return const_cast<Stream*>(static_cast<const CStreams*>(this)->Find(stream));
}

// Accepts only the exact start of a live slot. With the table at 0x1000 and 8 bytes a stream,
// 0x1028 is slot 5, while 0x102A, a pointer past the table or a closed stream gives null.
const CStreams::Stream* CStreams::Find(uint16_t stream) const {
  if (stream < kStreamTable || (stream - kStreamTable) % kStreamSize != 0) return nullptr;
  size_t slot = (stream - kStreamTable) / kStreamSize;
  if (slot >= streams_.size() || !streams_[slot].live) return nullptr;
  return &streams_[slot];
}

// Must follow a change of the flags that job code is to see in its own memory. Byte 6 gets the
// flags and byte 7 the handle; the first six stay zero, so the buffer's state does not show there.
// A dead slot becomes eight zero bytes.
void CStreams::Mirror(size_t slot) {
  const Stream& s = streams_[slot];
  uint16_t at = Pointer(slot);
  ds_.Fill(at, 0, kStreamSize);
  if (!s.live) return;
  uint8_t flags = static_cast<uint8_t>((s.readable ? kIoRead : 0) | (s.writable ? kIoWrite : 0) |
                                       (s.readable && s.writable ? kIoReadWrite : 0) | (s.eof ? kIoEof : 0) |
                                       (s.error ? kIoError : 0));
  ds_.SetByte(static_cast<uint16_t>(at + 6), flags);
  ds_.SetByte(static_cast<uint16_t>(at + 7), static_cast<uint8_t>(s.handle));
}

// Starts after the standard streams, so a closed standard slot is not given to a new file; Reopen
// is the way to fill it again.
std::optional<size_t> CStreams::FreeSlot() {
  for (size_t slot = kStandardStreams; slot < streams_.size(); ++slot) {
    if (!streams_[slot].live) return slot;
  }
  error_ = kEMFILE;
  return std::nullopt;
}

bool CStreams::Attach(size_t slot, int handle, std::string_view mode) {
  auto parsed = ParseMode(mode);
  if (!parsed) {
    error_ = kEINVAL;
    return false;
  }
  Stream& s = streams_[slot];
  // A fresh Stream clears the flags, pushed byte and temporary name that the slot's last user
  // left.
  s = Stream{};
  s.live = true;
  s.handle = handle;
  s.readable = parsed->readable;
  s.writable = parsed->writable;
  s.append = parsed->append;
  s.text = parsed->text;
  s.buffer.resize(kBufferSize);
  // The handle may already stand past the start of the file, so the base comes from its real
  // position.
  long position = files_.Seek(handle, 0, terminal::Files::Whence::kCurrent);
  s.base = position < 0 ? 0 : position;
  Mirror(slot);
  return true;
}

bool CStreams::OpenInto(size_t slot, std::string_view name, std::string_view mode) {
  // The mode is checked before the file is opened, since kCreate could otherwise act on the file
  // for a bad mode. It also means that Attach cannot refuse the mode and leave the new handle
  // without an owner.
  auto parsed = ParseMode(mode);
  if (!parsed) {
    error_ = kEINVAL;
    return false;
  }
  auto handle = files_.Open(name, parsed->files_mode);
  if (!handle) {
    error_ = parsed->files_mode == terminal::Files::Mode::kRead || parsed->files_mode == terminal::Files::Mode::kReadWrite
                 ? kENOENT
                 : kEACCES;
    return false;
  }
  return Attach(slot, *handle, mode);
}

uint16_t CStreams::Open(std::string_view name, std::string_view mode) {
  auto slot = FreeSlot();
  if (!slot || !OpenInto(*slot, name, mode)) return 0;
  return Pointer(*slot);
}

uint16_t CStreams::OpenHandle(int handle, std::string_view mode) {
  auto slot = FreeSlot();
  if (!slot) return 0;
  // The seek by 0 moves nothing and tests whether the handle is open. The handles of the standard
  // streams are refused.
  if (handle < kStandardStreams || files_.Seek(handle, 0, terminal::Files::Whence::kCurrent) < 0) {
    error_ = kEBADF;
    return 0;
  }
  return Attach(*slot, handle, mode) ? Pointer(*slot) : 0;
}

// The new file goes into the same slot, so the pointer that the job holds stays valid. If the open
// fails, the old stream is closed all the same and the slot is left free.
uint16_t CStreams::Reopen(std::string_view name, std::string_view mode, uint16_t stream) {
  if (Find(stream) == nullptr) {
    error_ = kEBADF;
    return 0;
  }
  Close(stream);
  size_t slot = (stream - kStreamTable) / kStreamSize;
  return OpenInto(slot, name, mode) ? stream : 0;
}

uint16_t CStreams::OpenTemporary(const std::string& name) {
  uint16_t stream = Open(name, "w+b");
  if (stream != 0) {
    Stream* s = Find(stream);
    s->temporary = true;
    s->temporary_name = name;
  }
  return stream;
}

// The file is closed before a temporary one is removed by name, and the slot is cleared last
// because both steps read it. Nothing is flushed here; callers run Sync first when the buffered
// bytes matter.
bool CStreams::Release(size_t slot) {
  Stream& s = streams_[slot];
  bool closed = s.device != Device::kFile || files_.Close(s.handle);
  if (s.temporary) files_.Remove(s.temporary_name);
  s = Stream{};
  Mirror(slot);
  return closed;
}

// The slot is freed even when the flush fails. A failed flush has set errno already, so a failed
// close sets it only after a good flush.
int CStreams::Close(uint16_t stream) {
  Stream* s = Find(stream);
  if (s == nullptr) {
    error_ = kEBADF;
    return kEof;
  }
  bool flushed = Sync(*s);
  bool closed = Release(static_cast<size_t>(s - streams_.data()));
  if (flushed && !closed) error_ = kENOSPC;
  return flushed && closed ? 0 : kEof;
}

int CStreams::CloseAll() {
  int closed = 0;
  for (size_t slot = kStandardStreams; slot < streams_.size(); ++slot) {
    if (streams_[slot].live && Close(Pointer(slot)) == 0) ++closed;
  }
  return closed;
}

int CStreams::RemoveTemporaries() {
  int removed = 0;
  for (size_t slot = kStandardStreams; slot < streams_.size(); ++slot) {
    if (streams_[slot].live && streams_[slot].temporary) {
      Close(Pointer(slot));
      ++removed;
    }
  }
  return removed;
}

// With `flush` false the buffered bytes are dropped, but handles are still closed and temporary
// files removed. The standard slots are released too, so afterwards Find gives null for every
// pointer.
void CStreams::EndProgram(bool flush) {
  for (size_t slot = 0; slot < streams_.size(); ++slot) {
    Stream& s = streams_[slot];
    if (!s.live) continue;
    if (flush) Sync(s);
    Release(slot);
  }
}

std::optional<int> CStreams::Handle(uint16_t stream) const {
  const Stream* s = Find(stream);
  if (s == nullptr) return std::nullopt;
  return s->handle;
}

// `base` is the file offset of the buffer's first byte. With base 512, 10 bytes taken and one
// pushed back, the result is 512 + 10 - 1 = 521.
long CStreams::Position(const Stream& s) const {
  switch (s.phase) {
    case Phase::kReading: return s.base + static_cast<long>(s.next) - (s.pushed >= 0 ? 1 : 0);
    case Phase::kWriting: return s.base + static_cast<long>(s.length);
    case Phase::kIdle: break;
  }
  return s.base - (s.pushed >= 0 ? 1 : 0);
}

bool CStreams::WritePending(Stream& s) {
  if (s.phase != Phase::kWriting || s.length == 0) return true;
  long written = files_.Write(s.handle, std::span<const uint8_t>(s.buffer.data(), s.length));
  bool ok = written == static_cast<long>(s.length);
  // The buffer is emptied even after a short write, so the same bytes are not written twice; the
  // base is then read back from the handle, which knows how far it got.
  s.length = 0;
  long position = files_.Seek(s.handle, 0, terminal::Files::Whence::kCurrent);
  if (position >= 0) s.base = position;
  if (!ok) {
    s.error = true;
    error_ = kENOSPC;
  }
  return ok;
}

bool CStreams::Sync(Stream& s) {
  if (s.device != Device::kFile) {
    s.pushed = -1;
    return true;
  }
  bool ok = true;
  if (s.phase == Phase::kWriting) {
    ok = WritePending(s);
  } else if (s.phase == Phase::kReading) {
    // The handle has run ahead to the end of the block read. With base 0, 512 bytes read and 10
    // taken, it goes back from 512 to 10. Adding 1 cancels what Position took off for a pushed
    // byte, which is dropped below.
    long position = Position(s) + (s.pushed >= 0 ? 1 : 0);
    s.base = files_.Seek(s.handle, position, terminal::Files::Whence::kStart);
    ok = s.base >= 0;
    if (!ok) s.base = position;
  }
  s.phase = Phase::kIdle;
  s.length = s.next = 0;
  s.pushed = -1;
  return ok;
}

int CStreams::Flush(uint16_t stream) {
  Stream* s = Find(stream);
  if (s == nullptr) return kEof;
  bool ok = Sync(*s);
  Mirror(static_cast<size_t>(s - streams_.data()));
  return ok ? 0 : kEof;
}

int CStreams::FlushAll() {
  int open = 0;
  for (size_t slot = 0; slot < streams_.size(); ++slot) {
    if (!streams_[slot].live) continue;
    Flush(Pointer(slot));
    ++open;
  }
  return open;
}

bool CStreams::Fill(Stream& s) {
  if (s.phase == Phase::kWriting && !Sync(s)) return false;
  // The old block is used up, so the base moves past it: from 0 to 512 after a full first block.
  if (s.phase == Phase::kReading) s.base += static_cast<long>(s.length);
  s.phase = Phase::kReading;
  s.next = s.length = 0;
  long count = files_.Read(s.handle, s.buffer);
  if (count <= 0) {
    (count == 0 ? s.eof : s.error) = true;
    return false;
  }
  s.length = static_cast<size_t>(count);
  return true;
}

int CStreams::GetRaw(Stream& s) {
  if ((s.phase != Phase::kReading || s.next == s.length) && !Fill(s)) return kEof;
  return s.buffer[s.next++];
}

int CStreams::PeekRaw(Stream& s) {
  if (s.next == s.length && !Fill(s)) {
    s.eof = false;  // only a look: the end is reported when it is read
    return kEof;
  }
  return s.buffer[s.next];
}

bool CStreams::PutRaw(Stream& s, uint8_t byte) {
  if (s.phase != Phase::kWriting) {
    if (!Sync(s)) return false;
    // The move to the end happens when writing starts, so that Position counts from the end of the
    // file and not from where the last read or seek left off.
    if (s.append) {
      long end = files_.Seek(s.handle, 0, terminal::Files::Whence::kEnd);
      if (end >= 0) s.base = end;
    }
    s.phase = Phase::kWriting;
  }
  s.buffer[s.length++] = byte;
  // The 512th byte triggers the write, so there is always room for the next one. A full disk may
  // therefore show up only here or at a later Sync, long after the bytes were accepted.
  return s.length < s.buffer.size() || WritePending(s);
}

// One line from the keypad, echoed, with backspace; ENTER ends it as "\n".
int CStreams::ReadKeypad() {
  // Waits for keys only when the last line is used up; after that each call takes one character
  // from it. ENTER alone still gives "\n", so the loop ends.
  while (keypad_line_.empty()) {
    std::string line;
    for (;;) {
      uint8_t key = console_.ReadKey(false);
      if (key == '\r') break;
      if (key == '\b') {
        if (line.empty()) continue;
        line.pop_back();
        // Step back, blank the character, step back again.
        for (uint8_t ch : {'\b', ' ', '\b'}) console_.Write(ch);
      } else if ((key >= 0x20 && key < 0x7F) || key >= 0xA0) {
        // Keys over the limit are ignored without an echo, while backspace and ENTER still work.
        if (line.size() >= kKeypadLineLimit) continue;
        line.push_back(static_cast<char>(key));
        console_.Write(key);
      }
    }
    console_.Write('\r');
    console_.Write('\n');
    keypad_line_ = line + "\n";
  }
  uint8_t ch = static_cast<uint8_t>(keypad_line_.front());
  keypad_line_.erase(0, 1);
  return ch;
}

// A pushed byte comes first, before the readable check and without touching the device.
int CStreams::GetC(uint16_t stream) {
  Stream* s = Find(stream);
  if (s == nullptr) return kEof;
  if (s->pushed >= 0) {
    int ch = s->pushed;
    s->pushed = -1;
    return ch;
  }
  if (!s->readable) {
    s->error = true;
    return kEof;
  }
  int ch = kEof;
  switch (s->device) {
    case Device::kKeypad: ch = ReadKeypad(); break;
    case Device::kConsole:
    case Device::kNull: s->eof = true; break;
    case Device::kFile:
      ch = GetRaw(*s);
      // Text mode turns "\r\n" into "\n" and keeps a lone '\r'. The look ahead may refill the
      // buffer when '\r' was its last byte, which is why '\r' is already held in `ch`.
      if (ch == '\r' && s->text && PeekRaw(*s) == '\n') ch = GetRaw(*s);
      break;
  }
  if (ch == kEof) Mirror(static_cast<size_t>(s - streams_.data()));
  return ch;
}

// The line end is kept and counts towards the limit: with a limit of 5, "HELLO\n" comes as "HELLO"
// and then "\n". A last line without a line end is returned as it is; nullopt means that the end
// or an error came before any byte.
std::optional<std::string> CStreams::GetLine(uint16_t stream, size_t limit) {
  std::string line;
  int ch = 0;
  while (line.size() < limit) {
    ch = GetC(stream);
    if (ch == kEof) break;
    line.push_back(static_cast<char>(ch));
    if (ch == '\n') break;
  }
  if (line.empty() && ch == kEof) return std::nullopt;
  return line;
}

// Holds one byte, and a second push before a read fails. The end flag is cleared because there is
// a byte to read again; the file itself does not change.
int CStreams::UngetC(int ch, uint16_t stream) {
  Stream* s = Find(stream);
  if (s == nullptr || ch == kEof || s->pushed >= 0) return kEof;
  s->pushed = ch & 0xFF;
  s->eof = false;
  return s->pushed;
}

int CStreams::PutC(int ch, uint16_t stream) {
  uint8_t byte = static_cast<uint8_t>(ch);
  return PutBytes(stream, {&byte, 1}) ? byte : kEof;
}

bool CStreams::PutBytes(uint16_t stream, std::span<const uint8_t> data) {
  Stream* s = Find(stream);
  if (s == nullptr) return false;
  size_t slot = static_cast<size_t>(s - streams_.data());
  if (!s->writable) {
    s->error = true;
    Mirror(slot);
    return false;
  }
  // A write gives up the pushed byte, so output goes where reading had really got to.
  s->pushed = -1;
  for (uint8_t byte : data) {
    switch (s->device) {
      case Device::kConsole:
        if (byte == '\n') console_.Write('\r');
        console_.Write(byte);
        break;
      case Device::kKeypad:
      case Device::kNull: break;
      case Device::kFile:
        // In text mode "A\n" is stored as 0x41 0x0D 0x0A. The first failure stops the loop, with
        // the earlier bytes already taken.
        if ((byte == '\n' && s->text && !PutRaw(*s, '\r')) || !PutRaw(*s, byte)) {
          Mirror(slot);
          return false;
        }
        break;
    }
  }
  return true;
}

int CStreams::Seek(uint16_t stream, long offset, int origin) {
  Stream* s = Find(stream);
  if (s == nullptr || s->device != Device::kFile || origin < 0 || origin > 2) {
    error_ = s == nullptr ? kEBADF : kEINVAL;
    return -1;
  }
  // Taken before Sync, which drops the pushed byte: after 10 bytes read and one pushed back, a
  // seek by 0 from the current place goes to 9.
  long current = Position(*s);
  if (!Sync(*s)) return -1;
  long position;
  if (origin == 2) {
    position = files_.Seek(s->handle, offset, terminal::Files::Whence::kEnd);
  } else {
    long target = origin == 0 ? offset : current + offset;
    position = target < 0 ? -1 : files_.Seek(s->handle, target, terminal::Files::Whence::kStart);
  }
  if (position < 0) {
    // The handle stays where the stream was.
    files_.Seek(s->handle, current, terminal::Files::Whence::kStart);
    error_ = kEINVAL;
    return -1;
  }
  s->base = position;
  s->eof = false;
  Mirror(static_cast<size_t>(s - streams_.data()));
  return 0;
}

long CStreams::Tell(uint16_t stream) {
  const Stream* s = Find(stream);
  if (s == nullptr || s->device != Device::kFile) return -1;
  return Position(*s);
}

// Returns the flag bit itself, 0x10, and not 1; an unknown stream gives 0. Error does the same
// with 0x20.
int CStreams::Eof(uint16_t stream) const {
  const Stream* s = Find(stream);
  return s != nullptr && s->eof ? kIoEof : 0;
}

int CStreams::Error(uint16_t stream) const {
  const Stream* s = Find(stream);
  return s != nullptr && s->error ? kIoError : 0;
}

void CStreams::ClearError(uint16_t stream) {
  Stream* s = Find(stream);
  if (s == nullptr) return;
  s->eof = s->error = false;
  Mirror(static_cast<size_t>(s - streams_.data()));
}

}  // namespace engine
