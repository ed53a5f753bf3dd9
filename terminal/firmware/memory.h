// The terminal's real-mode address space: 1 MiB of bytes, addressed as
// segment:offset with the offset wrapping at 64 KiB inside its segment.
//
// Every access of host code to job memory goes through these accessors. They
// take 16-bit offsets exactly as job code supplies them, so no host pointer is
// ever formed from a job's value and nothing outside the address space is
// ever touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace terminal {

inline constexpr uint32_t kAddressSpaceSize = 1u << 20;
inline constexpr uint32_t kSegmentSize = 1u << 16;

// A far address.
struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;
  friend bool operator==(const FarPtr&, const FarPtr&) = default;
};

class Memory {
 public:
  Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // Linear address of segment:offset; wraps at 1 MiB as an 8086 does.
  static constexpr uint32_t Linear(uint16_t segment, uint16_t offset) {
    return ((uint32_t{segment} << 4) + offset) & (kAddressSpaceSize - 1);
  }

  uint8_t Byte(uint16_t segment, uint16_t offset) const {
    return bytes_[Linear(segment, offset)];
  }
  void SetByte(uint16_t segment, uint16_t offset, uint8_t value) {
    uint32_t linear = Linear(segment, offset);
    bytes_[linear] = value;
    if (MayHoldCode(linear)) [[unlikely]] NoteCodeWrite(linear, 1);
  }
  // Little-endian words and dwords; each byte's offset wraps in the segment.
  uint16_t Word(uint16_t segment, uint16_t offset) const {
    uint32_t linear = Linear(segment, offset);
    if (offset != 0xFFFF && linear != kAddressSpaceSize - 1) [[likely]] {
      uint16_t value;
      std::memcpy(&value, bytes_.get() + linear, sizeof value);  // little-endian host
      return value;
    }
    return WrappedWord(segment, offset);
  }
  void SetWord(uint16_t segment, uint16_t offset, uint16_t value);
  uint32_t Dword(uint16_t segment, uint16_t offset) const;
  void SetDword(uint16_t segment, uint16_t offset, uint32_t value);

  // Block copies of out.size() / data.size() bytes starting at segment:offset,
  // wrapping inside the segment; at most 64 KiB take part.
  void Read(uint16_t segment, uint16_t offset, std::span<uint8_t> out) const;
  void Write(uint16_t segment, uint16_t offset, std::span<const uint8_t> data);
  void Fill(uint16_t segment, uint16_t offset, uint8_t value, size_t count);

  // The zero-terminated text at segment:offset, without its zero byte. Reads
  // at most `limit` bytes and never past the end of the segment; a text that
  // has no zero byte within those bounds is returned cut there.
  std::string ReadText(uint16_t segment, uint16_t offset, size_t limit = kSegmentSize) const;
  // Length of the text at segment:offset, or -1 when no zero byte lies
  // between offset and the end of the segment (or within `limit` bytes).
  long TextLength(uint16_t segment, uint16_t offset, size_t limit = kSegmentSize) const;
  // Writes `text` and a zero byte; returns false (writing nothing) when text
  // and terminator do not fit between offset and the end of the segment.
  bool WriteText(uint16_t segment, uint16_t offset, std::string_view text);

  // The whole address space, for the CPU's fast paths. Host code other than
  // the CPU uses the accessors above.
  uint8_t* raw() { return bytes_.get(); }
  const uint8_t* raw() const { return bytes_.get(); }

  // Decoded code. The CPU marks the bytes that it holds decoded; every write
  // that may touch a marked byte (marks cover granules of 16 bytes, and the
  // byte before a marked range, so that a word written across its start is
  // seen through its first byte) is noted, and the CPU takes the notes
  // before it runs decoded code again. One CPU decodes a memory.
  static constexpr uint32_t kCodeGranule = 16;
  void MarkCode(uint32_t linear, uint32_t count);
  void UnmarkCode(uint32_t linear, uint32_t count);
  // True when a write at `linear` must be noted: its granule holds decoded
  // code or observed bytes.
  bool MayHoldCode(uint32_t linear) const { return code_marks_[linear / kCodeGranule] != 0; }
  // A write of [linear, linear + count), not wrapping, to a marked granule:
  // noted for the code cache where code is, told to the observer where
  // observed bytes are.
  void NoteCodeWrite(uint32_t linear, uint32_t count);

  // Writes to observed bytes (a debugger's watches, the code checker) are
  // told to the write observer after they are made, by every writer: the
  // accessors above and the CPU. Observed ranges share the code marks, so
  // writes elsewhere cost nothing more than they did; the observer is told
  // every write that touches an observed granule (or the byte before an
  // observed range) and picks out its own bytes. One observer per memory,
  // which owns the observed ranges.
  class WriteObserver {
   public:
    virtual ~WriteObserver() = default;
    virtual void Written(uint32_t linear, uint32_t count) = 0;
  };
  void SetWriteObserver(WriteObserver* observer) { observer_ = observer; }
  WriteObserver* write_observer() const { return observer_; }
  void ObserveWrites(uint32_t linear, uint32_t count);
  void UnobserveWrites(uint32_t linear, uint32_t count);
  // The linear bytes [first, last) written where code may be since the last
  // call; empty (first == last) when none.
  struct WrittenRange {
    uint32_t first = 0, last = 0;
  };
  bool code_written() const { return written_.first != written_.last; }
  WrittenRange TakeCodeWrites();

 private:
  // A word whose second byte wraps to the start of the segment or the
  // address space.
  uint16_t WrappedWord(uint16_t segment, uint16_t offset) const {
    return static_cast<uint16_t>(Byte(segment, offset) | Byte(segment, static_cast<uint16_t>(offset + 1)) << 8);
  }
  struct Release {
    void operator()(uint8_t* bytes) const;
  };
  // A private anonymous mapping: its pages cost nothing until used (the code
  // marks after the address space included), which
  // keeps a fresh engine per program run cheap. (calloc would zero the whole
  // megabyte whenever the C library serves it from its heap, as it does once
  // a block of that size has been freed.)
  void CheckRunForCode(uint32_t linear, size_t count);
  // Sets (or clears) `mark` on the granules of [linear - 1, linear + count).
  void SetMarks(uint32_t linear, uint32_t count, uint8_t mark, bool on);
  static constexpr uint8_t kCodeMark = 1, kObservedMark = 2;

  std::unique_ptr<uint8_t[], Release> bytes_;
  // One byte per granule of the address space, in the same mapping after it.
  uint8_t* code_marks_;
  WrittenRange written_;
  WriteObserver* observer_ = nullptr;
};

// A view of one segment: the accessors above with the segment fixed.
class SegmentView {
 public:
  SegmentView(Memory& memory, uint16_t segment) : memory_(&memory), segment_(segment) {}

  uint16_t segment() const { return segment_; }
  Memory& memory() const { return *memory_; }

  uint8_t Byte(uint16_t offset) const { return memory_->Byte(segment_, offset); }
  void SetByte(uint16_t offset, uint8_t value) const { memory_->SetByte(segment_, offset, value); }
  uint16_t Word(uint16_t offset) const { return memory_->Word(segment_, offset); }
  void SetWord(uint16_t offset, uint16_t value) const { memory_->SetWord(segment_, offset, value); }
  uint32_t Dword(uint16_t offset) const { return memory_->Dword(segment_, offset); }
  void SetDword(uint16_t offset, uint32_t value) const { memory_->SetDword(segment_, offset, value); }
  void Read(uint16_t offset, std::span<uint8_t> out) const { memory_->Read(segment_, offset, out); }
  void Write(uint16_t offset, std::span<const uint8_t> data) const {
    memory_->Write(segment_, offset, data);
  }
  void Fill(uint16_t offset, uint8_t value, size_t count) const {
    memory_->Fill(segment_, offset, value, count);
  }
  std::string ReadText(uint16_t offset, size_t limit = kSegmentSize) const {
    return memory_->ReadText(segment_, offset, limit);
  }
  long TextLength(uint16_t offset, size_t limit = kSegmentSize) const {
    return memory_->TextLength(segment_, offset, limit);
  }
  bool WriteText(uint16_t offset, std::string_view text) const {
    return memory_->WriteText(segment_, offset, text);
  }
  // True when `length` bytes from offset lie inside the segment without wrapping.
  static constexpr bool Fits(uint16_t offset, size_t length) {
    return size_t{offset} + length <= kSegmentSize;
  }

 private:
  Memory* memory_;
  uint16_t segment_;
};

}  // namespace terminal
