#include "terminal/firmware/name_cache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace terminal {
namespace {

char Fold(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }
bool IsLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

std::string Folded(std::string_view name) {
  std::string folded(name);
  std::transform(folded.begin(), folded.end(), folded.begin(), Fold);
  return folded;
}

bool EntryExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// Trying every spelling of a name costs about as much per spelling as
// reading this many bytes of directory (one failed stat against a fraction
// of a microsecond per listed entry, entries of some 30 bytes).
constexpr uint64_t kDirectoryBytesPerSpelling = 100;
constexpr int kMostLettersToSpell = 20;

}  // namespace

std::optional<std::filesystem::path> NameCache::Find(const std::filesystem::path& dir, std::string_view name) {
  const std::string dir_text = dir.empty() ? std::string(".") : dir.string();
  std::string exact = dir_text + "/" + std::string(name);
  if (EntryExists(exact)) {
    last_answer_ = Answer::kExact;
    return std::filesystem::path(std::move(exact));
  }
  int letters = static_cast<int>(std::count_if(name.begin(), name.end(), IsLetter));
  if (letters == 0) {
    last_answer_ = Answer::kNoCase;
    return std::nullopt;
  }

  struct stat info;
  if (::stat(dir_text.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    listings_.erase(dir_text);
    last_answer_ = Answer::kNewListing;
    return std::nullopt;
  }
  const Stamp stamp = Stamp::Of(info);

  std::optional<std::string> found;
  auto cached = listings_.find(dir_text);
  if (cached != listings_.end() && cached->second.settled && cached->second.stamp == stamp) {
    last_answer_ = Answer::kCachedListing;
    auto it = cached->second.names.find(Folded(name));
    if (it != cached->second.names.end()) found = it->second;
  } else if (uint64_t& spelled = spelled_[dir_text];
             letters <= kMostLettersToSpell &&
             (spelled + (uint64_t{1} << letters)) * kDirectoryBytesPerSpelling < static_cast<uint64_t>(info.st_size)) {
    last_answer_ = Answer::kSpellings;
    spelled += uint64_t{1} << letters;
    found = TrySpellings(dir_text, name);
  } else {
    last_answer_ = Answer::kNewListing;
    spelled = 0;
    found = FromListing(dir_text, stamp, Folded(name));
  }
  if (!found) return std::nullopt;
  return std::filesystem::path(dir_text + "/" + *found);
}

std::optional<std::string> NameCache::FromListing(const std::string& dir, const Stamp& stamp,
                                                  const std::string& folded) {
  // The clock is read before the directory: whatever changes after that is
  // sure to carry a new stamp once the stamp has settled.
  const int64_t now = Stamp::Now();
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), ::closedir);
  if (!handle) {
    listings_.erase(dir);
    return std::nullopt;
  }
  Listing listing;
  listing.stamp = stamp;
  listing.settled = stamp.SettledAt(now);
  while (const dirent* entry = ::readdir(handle.get())) {
    std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    // Of names that differ only in case, the first listed answers.
    listing.names.try_emplace(Folded(entry_name), entry_name);
  }
  std::optional<std::string> found;
  if (auto it = listing.names.find(folded); it != listing.names.end()) found = it->second;
  listings_[dir] = std::move(listing);
  return found;
}

std::optional<std::string> NameCache::TrySpellings(const std::string& dir, std::string_view name) {
  std::vector<size_t> letters;
  for (size_t i = 0; i < name.size(); ++i) {
    if (IsLetter(name[i])) letters.push_back(i);
  }
  std::string spelling = dir + "/" + std::string(name);
  const size_t base = dir.size() + 1;
  // All capitals first, then all small letters: the usual spellings.
  const uint64_t all = (uint64_t{1} << letters.size()) - 1;
  for (uint64_t n = 0; n <= all; ++n) {
    uint64_t capitals = all - n;  // bit i set: letter i a capital
    for (size_t i = 0; i < letters.size(); ++i) {
      char& ch = spelling[base + letters[i]];
      ch = (capitals >> i & 1) != 0 ? static_cast<char>(Fold(ch) - 'a' + 'A') : Fold(ch);
    }
    if (EntryExists(spelling)) return spelling.substr(base);
  }
  return std::nullopt;
}

}  // namespace terminal
