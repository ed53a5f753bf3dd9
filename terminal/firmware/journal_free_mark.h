// A mark on a disk directory that a search for journals left behind found
// none in it, so that the next start need not read the directory again.
//
// The mark (an extended attribute of the directory) holds the directory's
// identity and modification time in nanoseconds as they were before the
// search read it, and the names of its subdirectories. While the directory's
// modification time is unchanged its entries are the same, so no journal has
// appeared in it and its subdirectories are the ones named; each of them is
// looked at through its own mark. A mark is written only when the stamp had
// settled before the directory was read (directory_stamp.h); where the file
// system keeps no extended attributes, every start reads the directories.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace terminal {

// The subdirectories named by the mark of the open directory `dir_fd`
// (`info` its fstat), when the mark holds; nullopt when there is none or
// the directory has changed since.
std::optional<std::vector<std::string>> ReadJournalFreeMark(int dir_fd, const struct stat& info);

// Marks the open directory `dir_fd` as holding no journal: `info` is its
// fstat before the search read it, `searched_at_ns` the clock before that.
// Nothing is written when the stamp had not settled or the mark would be
// too long; a mark that cannot be written is left out.
void WriteJournalFreeMark(int dir_fd, const struct stat& info, int64_t searched_at_ns,
                          const std::vector<std::string>& subdirectories);

}  // namespace terminal
