// Case-insensitive lookup of names in host directories.
//
// DOS names match the directory's entries without regard to (ASCII) case.
// Where the directory holds several spellings of one name (which DOS could
// not), every spelling of it finds the one first in byte order (capitals
// before small letters), so that all calls with one DOS name reach one file.
// An exact match of a name whose letters are all capitals costs one stat
// (no other spelling comes before it), and so does a name without letters.
// The others are found without reading the directory once per lookup:
// - a listing of the directory is kept, keyed by its folded names and
//   checked on every use against the directory's identity and its change
//   times in nanoseconds, so that a file added, removed or renamed by another
//   program is seen at once;
// - a listing taken so soon after the directory's last change that a further
//   change could still carry the same time stamp is used for that lookup
//   only and read again on the next;
// - in a directory much larger than the name's spellings, the spellings are
//   tried one by one instead of reading the whole directory, until the
//   spellings tried there since its last listing would have paid for one
//   (so that many lookups in one large directory cost at most about twice
//   what the better of the two ways would have); the answer is kept, like a
//   listing, while the directory's stamp stands.
//
// The cache owns copies of the names only; it never holds a directory open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "terminal/firmware/directory_stamp.h"

namespace terminal {

class NameCache {
 public:
  // The host path of the entry of `dir` named `name` without regard to case;
  // nullopt when the directory holds none.
  std::optional<std::filesystem::path> Find(const std::filesystem::path& dir, std::string_view name);

  // How Find answered its last miss of the exact name, for tests and
  // benchmarks.
  enum class Answer { kExact, kNoCase, kCachedListing, kNewListing, kSpellings, kCachedSpelling };
  Answer last_answer() const { return last_answer_; }

 private:
  using Stamp = DirectoryStamp;
  struct Listing {
    Stamp stamp;
    bool settled = false;  // the stamp is sure to change with the next change
    std::unordered_map<std::string, std::string> names;  // folded -> as stored, the first in byte order
  };
  struct Spelled {
    Stamp stamp;
    bool settled = false;
    std::optional<std::string> found;
  };

  std::optional<std::string> FromListing(const std::string& dir, const Stamp& stamp, int64_t now,
                                         const std::string& folded);
  static std::optional<std::string> TrySpellings(const std::string& dir, std::string_view name);

  std::unordered_map<std::string, Listing> listings_;  // by host directory path
  std::unordered_map<std::string, uint64_t> spelled_;  // spellings tried since the last listing
  std::unordered_map<std::string, Spelled> answers_;  // by host directory path, '/' and folded name
  Answer last_answer_ = Answer::kExact;
};

}  // namespace terminal
