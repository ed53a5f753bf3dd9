/*
 * Copies a key map in and out, up to the shorter length; a short table leaves later entries
 * unchanged.
 */
#include "terminal/device/keypad_model.h"

#include <algorithm>

namespace terminal {

void KeypadModel::SetKeyMap(std::span<const uint8_t> table) {
  std::copy_n(table.begin(), std::min(table.size(), key_map_.size()), key_map_.begin());
}

void KeypadModel::GetKeyMap(std::span<uint8_t> out) {
  std::copy_n(key_map_.begin(), std::min(out.size(), key_map_.size()), out.begin());
}

}  // namespace terminal
