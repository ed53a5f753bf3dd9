#include "terminal/firmware/journal_free_mark.h"

#include <sys/xattr.h>

#include <cstdio>

#include "terminal/firmware/directory_stamp.h"

namespace terminal {
namespace {

constexpr const char* kAttribute = "user.taskel.no-journal";
// Extended attributes hold a few kilobytes on common file systems.
constexpr size_t kLongestMark = 3072;

// "1 DEVICE INODE MTIME_NS\n", then each subdirectory's name and a zero byte.
std::string Header(const struct stat& info) {
  char text[96];
  std::snprintf(text, sizeof text, "1 %llu %llu %lld\n", static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino),
                static_cast<long long>(DirectoryStamp::Nanoseconds(info.st_mtim)));
  return text;
}

}  // namespace

std::optional<std::vector<std::string>> ReadJournalFreeMark(int dir_fd, const struct stat& info) {
  char value[kLongestMark];
  ssize_t length = ::fgetxattr(dir_fd, kAttribute, value, sizeof value);
  if (length <= 0) return std::nullopt;
  std::string_view mark(value, static_cast<size_t>(length));
  const std::string header = Header(info);
  if (mark.substr(0, header.size()) != header) return std::nullopt;
  std::vector<std::string> subdirectories;
  mark.remove_prefix(header.size());
  while (!mark.empty()) {
    size_t end = mark.find('\0');
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    subdirectories.emplace_back(mark.substr(0, end));
    mark.remove_prefix(end + 1);
  }
  return subdirectories;
}

void WriteJournalFreeMark(int dir_fd, const struct stat& info, int64_t searched_at_ns,
                          const std::vector<std::string>& subdirectories) {
  // Only the modification time counts: writing the mark changes the
  // directory's change time, not its entries.
  if (!DirectoryStamp::Of(info).SettledAt(searched_at_ns, false)) return;
  std::string mark = Header(info);
  for (const std::string& name : subdirectories) {
    mark += name;
    mark.push_back('\0');
  }
  if (mark.size() > kLongestMark) return;
  ::fsetxattr(dir_fd, kAttribute, mark.data(), mark.size(), 0);
}

}  // namespace terminal
