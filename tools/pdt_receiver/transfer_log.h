// The receiver's memory of transfers: for each transfer id that a version 2
// terminal named in its hello, the number of the last record stored, so
// that a record sent again over a new connection is not stored twice.
// Bounded: beyond `capacity` transfers the oldest is forgotten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>

namespace receiver {

class TransferLog {
 public:
  explicit TransferLog(size_t capacity = 4096) : capacity_(capacity) {}

  // The last record stored of `transfer`; 0 for none or a transfer not known.
  uint32_t LastStored(uint64_t transfer) const;
  // A hello named `transfer`: remembered from now on.
  void Begin(uint64_t transfer);
  void Stored(uint64_t transfer, uint32_t record);
  size_t size() const { return last_.size(); }

 private:
  size_t capacity_;
  std::unordered_map<uint64_t, uint32_t> last_;
  std::deque<uint64_t> order_;  // of first mention, the oldest first
};

}  // namespace receiver
