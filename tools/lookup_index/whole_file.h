// Whole files in and out, for the PC-side tools.
#pragma once

#include <string>

namespace lookup_index {

// The file's bytes; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* bytes);
// Writes beside the target and renames, so that a failed write leaves the
// old file (or none) rather than half a file.
bool WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace lookup_index
