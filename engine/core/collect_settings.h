// The settings record of a collect node (property item 2), 41 bytes in the
// job data, little-endian. The job generator writes it; the engine writes
// only the match position (0x15), the status (0x23), the stored length (0x24)
// and the byte it clears at every run (0x25). A math node's settings share
// the data type, capacity and status bytes at the same offsets.
//
// These offsets reach job files: they are frozen.
#pragma once

#include <cstdint>

#include "terminal/firmware/memory.h"

namespace engine::collect_settings {

inline constexpr uint16_t kSize = 41;

// Field offsets.
inline constexpr uint16_t kDataType = 0x00;
inline constexpr uint16_t kCapacity = 0x01;  // text capacity including its NUL
inline constexpr uint16_t kDisplayFlags = 0x02;
inline constexpr uint16_t kInputMode = 0x03;  // word
inline constexpr uint16_t kVerifyFlags = 0x05;
inline constexpr uint16_t kClearRow = 0x06;
inline constexpr uint16_t kClearColumn = 0x07;
inline constexpr uint16_t kFieldRow = 0x08;
inline constexpr uint16_t kFieldColumn = 0x09;
inline constexpr uint16_t kFillChar = 0x0A;
inline constexpr uint16_t kKeyOptions = 0x0B;  // word
inline constexpr uint16_t kDateStyle = 0x0D;
inline constexpr uint16_t kMinLength = 0x0F;
inline constexpr uint16_t kMaxLength = 0x10;
inline constexpr uint16_t kLookupFlags = 0x11;
inline constexpr uint16_t kLookupKeyColumn = 0x12;
inline constexpr uint16_t kLookupColumns = 0x13;
inline constexpr uint16_t kLookupSeparator = 0x14;
inline constexpr uint16_t kMatchPosition = 0x15;  // int32, -1 = none (engine)
inline constexpr uint16_t kSourceNode = 0x1A;     // word
inline constexpr uint16_t kSourceColumn = 0x1C;
inline constexpr uint16_t kInitialData = 0x1D;  // word
inline constexpr uint16_t kStatus = 0x23;       // engine
inline constexpr uint16_t kStoredLength = 0x24;  // engine
inline constexpr uint16_t kClearedByte = 0x25;   // engine

// Status bit 0: the node has stored a value.
inline constexpr uint8_t kStatusHasValue = 0x01;

// Data type of the node value (byte 0x00).
enum class DataType : uint8_t {
  kInt16 = 1,
  kInt32 = 2,
  kFloat32 = 3,
  kText = 4,
  kTextAnyRange = 5,  // as kText, but the range check always passes
};

// Input mode bits (word 0x03).
inline constexpr uint16_t kInputKeypad = 0x0001;
inline constexpr uint16_t kInputScanner = 0x0002;
inline constexpr uint16_t kInputComPort = 0x0004;
inline constexpr uint16_t kInputDateTime = 0x0020;
inline constexpr uint16_t kInputLookupLine = 0x2000;
inline constexpr uint16_t kInputFromJob = 0x4000;
inline constexpr uint16_t kInputGenerated = 0x6020;

// A settings record in the data segment, read through the segment's
// accessors. The view does not check that the record lies in the job data.
class CollectSettingsView {
 public:
  CollectSettingsView(terminal::SegmentView ds, uint16_t address) : ds_(ds), address_(address) {}

  uint16_t address() const { return address_; }
  uint8_t Byte(uint16_t field) const { return ds_.Byte(At(field)); }
  uint16_t Word(uint16_t field) const { return ds_.Word(At(field)); }
  void SetByte(uint16_t field, uint8_t value) const { ds_.SetByte(At(field), value); }

  uint8_t data_type() const { return Byte(kDataType); }
  uint8_t capacity() const { return Byte(kCapacity); }
  uint8_t max_length() const { return Byte(kMaxLength); }
  bool has_value() const { return (Byte(kStatus) & kStatusHasValue) != 0; }
  void set_has_value(bool value) const {
    uint8_t status = Byte(kStatus);
    SetByte(kStatus, static_cast<uint8_t>(value ? status | kStatusHasValue : status & ~kStatusHasValue));
  }

 private:
  uint16_t At(uint16_t field) const { return static_cast<uint16_t>(address_ + field); }

  terminal::SegmentView ds_;
  uint16_t address_;
};

}  // namespace engine::collect_settings
