// What identifies one state of a host directory's entries, and when it can
// be trusted to change with the next change.
//
// A directory's modification time changes whenever an entry is added,
// removed or renamed, but it advances with the kernel's clock tick (10 ms at
// most), and on file systems without sub-second times (a stamp without
// nanoseconds) by whole seconds, two on FAT: a change soon after the last
// may carry the same stamp again. A stamp is settled once the clock, read
// before the directory's entries are, has passed it by more than that.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace terminal {

struct DirectoryStamp {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  friend bool operator==(const DirectoryStamp&, const DirectoryStamp&) = default;

  static int64_t Nanoseconds(const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }
  static DirectoryStamp Of(const struct stat& info) {
    return {info.st_dev, info.st_ino, Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
  }
  static int64_t Now() {
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
  }

  // True when every change after `now_ns` (read before the entries) is sure
  // to carry another stamp. `with_changed`: the change time counts as well.
  bool SettledAt(int64_t now_ns, bool with_changed = true) const {
    constexpr int64_t kFineSettling = 10'000'000;
    constexpr int64_t kCoarseSettling = 2'010'000'000;
    bool fine = modified_ns % 1'000'000'000 != 0 || (with_changed && changed_ns % 1'000'000'000 != 0);
    int64_t last = with_changed ? std::max(modified_ns, changed_ns) : modified_ns;
    return now_ns - last > (fine ? kFineSettling : kCoarseSettling);
  }
};

}  // namespace terminal
