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
bool IsSmallLetter(char ch) { return ch >= 'a' && ch <= 'z'; }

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
constexpr size_t kMostSpelledAnswers = 4096;

}  // namespace

std::optional<std::filesystem::path> NameCache::Find(const std::filesystem::path& dir, std::string_view name) {
  const std::string dir_text = dir.empty() ? std::string(".") : dir.string();
  int letters = static_cast<int>(std::count_if(name.begin(), name.end(), IsLetter));
  if (std::none_of(name.begin(), name.end(), IsSmallLetter)) {
    // No spelling comes before this one.
    std::string exact = dir_text + "/" + std::string(name);
    if (EntryExists(exact)) {
      last_answer_ = Answer::kExact;
      return std::filesystem::path(std::move(exact));
    }
    if (letters == 0) {
      last_answer_ = Answer::kNoCase;
      return std::nullopt;
    }
  }

  // The clock is read before the directory: whatever changes after that is
  // sure to carry a new stamp once the stamp has settled.
  const int64_t now = Stamp::Now();
  struct stat info;
  if (::stat(dir_text.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    listings_.erase(dir_text);
    last_answer_ = Answer::kNewListing;
    return std::nullopt;
  }
  const Stamp stamp = Stamp::Of(info);
  const std::string folded = Folded(name);

  std::optional<std::string> found;
  auto cached = listings_.find(dir_text);
  std::string answer_key = dir_text + "/" + folded;
  auto answer = answers_.find(answer_key);
  if (cached != listings_.end() && cached->second.settled && cached->second.stamp == stamp) {
    last_answer_ = Answer::kCachedListing;
    auto it = cached->second.names.find(folded);
    if (it != cached->second.names.end()) found = it->second;
  } else if (answer != answers_.end() && answer->second.settled && answer->second.stamp == stamp) {
    last_answer_ = Answer::kCachedSpelling;
    found = answer->second.found;
  } else if (uint64_t& spelled = spelled_[dir_text];
             letters <= kMostLettersToSpell &&
             (spelled + (uint64_t{1} << letters)) * kDirectoryBytesPerSpelling < static_cast<uint64_t>(info.st_size)) {
    last_answer_ = Answer::kSpellings;
    spelled += uint64_t{1} << letters;
    found = TrySpellings(dir_text, name);
    if (answers_.size() > kMostSpelledAnswers) answers_.clear();
    answers_[answer_key] = Spelled{stamp, stamp.SettledAt(now), found};
  } else {
    last_answer_ = Answer::kNewListing;
    spelled = 0;
    found = FromListing(dir_text, stamp, now, folded);
  }
  if (!found) return std::nullopt;
  return std::filesystem::path(dir_text + "/" + *found);
}

std::optional<std::string> NameCache::FromListing(const std::string& dir, const Stamp& stamp, int64_t now,
                                                  const std::string& folded) {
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
    // Of names that differ only in case, the first in byte order answers.
    auto [it, added] = listing.names.try_emplace(Folded(entry_name), entry_name);
    if (!added && entry_name < std::string_view(it->second)) it->second = entry_name;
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
  // In byte order, so that the first found is the one a listing would
  // choose: spelling n has a small letter where its bit is set, the first
  // letter in the highest bit.
  const size_t count = letters.size();
  const uint64_t all = (uint64_t{1} << count) - 1;
  for (uint64_t n = 0; n <= all; ++n) {
    for (size_t i = 0; i < count; ++i) {
      char& ch = spelling[base + letters[i]];
      ch = (n >> (count - 1 - i) & 1) != 0 ? Fold(ch) : static_cast<char>(Fold(ch) - 'a' + 'A');
    }
    if (EntryExists(spelling)) return spelling.substr(base);
  }
  return std::nullopt;
}

}  // namespace terminal
