// The settings items of the erase, edit and upload nodes as job files hold
// them: the job generator writes them, the nodes read them. These values
// reach job files: they are frozen.
#pragma once

#include <cstdint>

namespace engine::file_node_settings {

// Erase node, item 1: the mode byte. Any other mode erases nothing.
inline constexpr uint8_t kEraseAll = 1;
inline constexpr uint8_t kEraseLast = 2;

// Edit node, item 2: the separator byte, a byte not used, the first record
// shown as a word (0 record 1, 0xFFFF the last).
inline constexpr uint16_t kEditSeparator = 0;
inline constexpr uint16_t kEditFirstRecord = 2;
inline constexpr uint16_t kEditFirstRecordLast = 0xFFFF;

// Upload node, item 1: five bytes, what to send (these bits), the record
// definition, the end character (0 none), the speed code (0xFF keeps the
// port as it is) and the mode.
inline constexpr uint8_t kUploadSendFile = 0x01;
inline constexpr uint8_t kUploadSendRecord = 0x02;
inline constexpr uint8_t kUploadKeepPort = 0xFF;

}  // namespace engine::file_node_settings
