/*
 * Stores the job's address space in one mapping with a table of mark bytes behind it, and carries
 * out the accesses that are too long or too awkward for the inline accessors. Accessors turn
 * segment:offset into a linear address and split the work where it wraps. Every writer here stores
 * its bytes first and then tests the marks; a marked granule leads to NoteCodeWrite, which widens
 * the pending range of code writes, calls the observer, or both. The pending range grows until
 * TakeCodeWrites collects and empties it.
 */
#include "terminal/firmware/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

namespace terminal {

// Word and SetWord copy whole values with memcpy, which would swap the two bytes on a big-endian
// host.
static_assert(std::endian::native == std::endian::little, "job memory is little-endian like its host");

namespace {

// One mark byte per 16 bytes of memory: 1,048,576 + 65,536 = 1,114,112 bytes.
constexpr size_t kMappingSize = kAddressSpaceSize + kAddressSpaceSize / Memory::kCodeGranule;

uint8_t* MapAddressSpace() {
  // Anonymous pages read as zero, so a new memory starts cleared and with no granule marked.
  void* bytes = ::mmap(nullptr, kMappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bytes == MAP_FAILED) throw std::bad_alloc();
  return static_cast<uint8_t*>(bytes);
}

}  // namespace

void Memory::Release::operator()(uint8_t* bytes) const { ::munmap(bytes, kMappingSize); }

// The marks pointer is derived from bytes_, so bytes_ must stay declared before code_marks_. It
// points into the same mapping and is not released separately.
Memory::Memory() : bytes_(MapAddressSpace()), code_marks_(bytes_.get() + kAddressSpaceSize) {}

void Memory::SetMarks(uint32_t linear, uint32_t count, uint8_t mark, bool on) {
  if (count == 0) return;
  // Starts one byte early because SetWord tests only the granule of its first byte. A range at
  // 120h also marks the granule of 11Fh, so a word written at 11Fh is noticed.
  uint32_t first = linear == 0 ? 0 : linear - 1;
  uint32_t last = std::min(linear + count, kAddressSpaceSize) - 1;
  for (uint32_t granule = first / kCodeGranule; granule <= last / kCodeGranule; ++granule) {
    // The two kinds of mark are separate bits and do not disturb each other. They are not counted,
    // though: clearing one range also clears that bit for any other range sharing a granule.
    code_marks_[granule] = static_cast<uint8_t>(on ? code_marks_[granule] | mark : code_marks_[granule] & ~mark);
  }
}

void Memory::MarkCode(uint32_t linear, uint32_t count) { SetMarks(linear, count, kCodeMark, true); }
void Memory::UnmarkCode(uint32_t linear, uint32_t count) { SetMarks(linear, count, kCodeMark, false); }
void Memory::ObserveWrites(uint32_t linear, uint32_t count) { SetMarks(linear, count, kObservedMark, true); }
void Memory::UnobserveWrites(uint32_t linear, uint32_t count) { SetMarks(linear, count, kObservedMark, false); }

void Memory::NoteCodeWrite(uint32_t linear, uint32_t count) {
  // Also keeps linear + count - 1 below from wrapping around at address 0.
  if (count == 0) return;
  uint8_t marks = 0;
  for (uint32_t granule = linear / kCodeGranule; granule <= (linear + count - 1) / kCodeGranule; ++granule) {
    marks |= code_marks_[granule];
  }
  if (marks & kCodeMark) {
    uint32_t end = linear + count;
    // Equal ends mean that nothing is pending, so the new range replaces the old instead of being
    // joined to its zeros.
    if (written_.first == written_.last) {
      written_ = {linear, end};
    } else {
      // One range covers all pending writes, including the gap between them: [100h, 102h) and
      // [200h, 201h) become [100h, 201h).
      written_ = {std::min(written_.first, linear), std::max(written_.last, end)};
    }
  }
  // The observer gets the exact bytes written, not whole granules, and is called on every such
  // write rather than at a later collection.
  if ((marks & kObservedMark) && observer_ != nullptr) observer_->Written(linear, count);
}

Memory::WrittenRange Memory::TakeCodeWrites() { return std::exchange(written_, WrittenRange{}); }

// A run of `count` bytes written from `linear` (not wrapping): noted when any
// of its granules is marked.
void Memory::CheckRunForCode(uint32_t linear, size_t count) {
  if (count == 0) return;
  const uint8_t* mark = code_marks_ + linear / kCodeGranule;
  const uint8_t* end = code_marks_ + (linear + count - 1) / kCodeGranule + 1;
  // Looks at every granule of the run, since a marked one may lie in its middle, where testing the
  // first byte would miss it.
  if (std::find_if(mark, end, [](uint8_t m) { return m != 0; }) != end) {
    NoteCodeWrite(linear, static_cast<uint32_t>(count));
  }
}

void Memory::SetWord(uint16_t segment, uint16_t offset, uint16_t value) {
  uint32_t linear = Linear(segment, offset);
  // Two cases cannot be copied as one word: offset FFFFh, whose second byte is at offset 0 of the
  // segment, and the last linear byte, whose second byte is at address 0.
  if (offset != 0xFFFF && linear != kAddressSpaceSize - 1) {
    std::memcpy(bytes_.get() + linear, &value, sizeof value);
    if (MayHoldCode(linear)) [[unlikely]] NoteCodeWrite(linear, 2);
    return;
  }
  SetByte(segment, offset, static_cast<uint8_t>(value));
  SetByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

uint32_t Memory::Dword(uint16_t segment, uint16_t offset) const {
  // Each word wraps by itself, so at offset FFFEh the high word comes from offset 0.
  return Word(segment, offset) | uint32_t{Word(segment, static_cast<uint16_t>(offset + 2))} << 16;
}

void Memory::SetDword(uint16_t segment, uint16_t offset, uint32_t value) {
  SetWord(segment, offset, static_cast<uint16_t>(value));
  SetWord(segment, static_cast<uint16_t>(offset + 2), static_cast<uint16_t>(value >> 16));
}

// Block accessors copy in at most two runs: up to the end of the segment (or
// of the address space), then from the wrapped-around start.
void Memory::Read(uint16_t segment, uint16_t offset, std::span<uint8_t> out) const {
  size_t count = std::min<size_t>(out.size(), kSegmentSize);
  size_t done = 0;
  while (done < count) {
    uint16_t at = static_cast<uint16_t>(offset + done);
    uint32_t linear = Linear(segment, at);
    // A run stops at the nearest of three ends: the request, the segment or the address space.
    // Reading 32 bytes at 2000:FFF0 takes 16 from 2FFF0h, then 16 from 20000h.
    size_t run = std::min({count - done, size_t{kSegmentSize} - at, size_t{kAddressSpaceSize} - linear});
    std::copy_n(bytes_.get() + linear, run, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += run;
  }
}

void Memory::Write(uint16_t segment, uint16_t offset, std::span<const uint8_t> data) {
  size_t count = std::min<size_t>(data.size(), kSegmentSize);
  size_t done = 0;
  while (done < count) {
    uint16_t at = static_cast<uint16_t>(offset + done);
    uint32_t linear = Linear(segment, at);
    size_t run = std::min({count - done, size_t{kSegmentSize} - at, size_t{kAddressSpaceSize} - linear});
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(done), run, bytes_.get() + linear);
    // Checked per run because NoteCodeWrite needs a range that does not wrap, and after the copy
    // so that the observer finds the new bytes in place.
    CheckRunForCode(linear, run);
    done += run;
  }
}

void Memory::Fill(uint16_t segment, uint16_t offset, uint8_t value, size_t count) {
  // Past 64 KiB the fill would only store the same value in the same bytes again.
  count = std::min<size_t>(count, kSegmentSize);
  size_t done = 0;
  while (done < count) {
    uint16_t at = static_cast<uint16_t>(offset + done);
    uint32_t linear = Linear(segment, at);
    size_t run = std::min({count - done, size_t{kSegmentSize} - at, size_t{kAddressSpaceSize} - linear});
    std::fill_n(bytes_.get() + linear, run, value);
    CheckRunForCode(linear, run);
    done += run;
  }
}

long Memory::TextLength(uint16_t segment, uint16_t offset, size_t limit) const {
  size_t room = std::min<size_t>(limit, kSegmentSize - offset);
  const uint32_t linear = Linear(segment, offset);
  if (linear + room <= kAddressSpaceSize) {  // one run of bytes
    const uint8_t* start = bytes_.get() + linear;
    const void* zero = std::memchr(start, 0, room);
    return zero ? static_cast<long>(static_cast<const uint8_t*>(zero) - start) : -1;
  }
  // The text crosses the end of the address space, so Byte wraps each address: from FFFF:0000 the
  // first 16 bytes end the megabyte and the next is at address 0.
  for (size_t i = 0; i < room; ++i) {
    if (Byte(segment, static_cast<uint16_t>(offset + i)) == 0) return static_cast<long>(i);
  }
  return -1;
}

std::string Memory::ReadText(uint16_t segment, uint16_t offset, size_t limit) const {
  size_t room = std::min<size_t>(limit, kSegmentSize - offset);
  const uint32_t linear = Linear(segment, offset);
  if (linear + room <= kAddressSpaceSize) {  // one run of bytes, not across the end of the address space
    const char* start = reinterpret_cast<const char*>(bytes_.get() + linear);
    const void* zero = std::memchr(start, 0, room);
    // Without a zero byte the text is exactly `room` bytes long.
    return std::string(start, zero ? static_cast<const char*>(zero) - start : room);
  }
  std::string text;
  for (size_t i = 0; i < room; ++i) {
    uint8_t byte = Byte(segment, static_cast<uint16_t>(offset + i));
    if (byte == 0) break;
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

bool Memory::WriteText(uint16_t segment, uint16_t offset, std::string_view text) {
  // Summed as size_t, since a 16-bit sum could wrap and seem to fit. At offset FFF0h 15 characters
  // pass (65520 + 15 + 1 = 65536) and 16 do not.
  if (size_t{offset} + text.size() + 1 > kSegmentSize) return false;
  Write(segment, offset, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  SetByte(segment, static_cast<uint16_t>(offset + text.size()), 0);
  return true;
}

}  // namespace terminal
