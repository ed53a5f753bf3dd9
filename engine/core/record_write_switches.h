// The end-of-record write switch of record definitions whose job data has no
// settings byte (item 9) to hold it. The switch of every other definition
// lives in its settings byte in the job data. One per program run, owned by
// the engine; a new run starts with every switch off.
#pragma once

#include <bitset>
#include <cstddef>

namespace engine {

class RecordWriteSwitches {
 public:
  bool disabled(int id) const { return id > 0 && id < 256 && disabled_[static_cast<size_t>(id)]; }
  void set_disabled(int id, bool value) {
    if (id > 0 && id < 256) disabled_[static_cast<size_t>(id)] = value;
  }

 private:
  std::bitset<256> disabled_;
};

}  // namespace engine
