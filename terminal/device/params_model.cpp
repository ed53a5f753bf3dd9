/*
 * Each setting replaces the pair stored under its number; only the first value of a pair can be
 * read back.
 */
#include "terminal/device/params_model.h"

#include <string_view>

namespace terminal {
namespace {

constexpr std::string_view kSystemText = "pdt 0860 V1.0";
static_assert(kSystemText.size() <= kMaxSystemText);

}  // namespace

void ParamsModel::SetParameter(uint8_t number, uint8_t value, uint8_t value2) {
  params_[number] = {value, value2};
  if (number == kParamSoundSwitch) sound_on_ = value != 0;
}

uint8_t ParamsModel::ReadParameter(uint8_t number) {
  // Unlike operator[], find adds no entry for a number that is only read.
  auto it = params_.find(number);
  return it == params_.end() ? 0 : it->second.first;
}

std::string ParamsModel::SystemText() { return std::string(kSystemText); }

}  // namespace terminal
