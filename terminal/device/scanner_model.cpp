/*
 * Holds one scan between Deliver, which fills the slot, and ReadScan, which empties it; mode 0
 * closes the slot.
 */
#include "terminal/device/scanner_model.h"

namespace terminal {

bool ScannerModel::Deliver(Scan scan) {
  if (mode_ == 0 || scan_) return false;
  if (scan.data.size() > kMaxScanLength) scan.data.resize(kMaxScanLength);
  scan_ = std::move(scan);
  return true;
}

void ScannerModel::SetScanner(uint8_t mode) {
  mode_ = mode;
  if (mode == 0) scan_.reset();
}

std::optional<Scan> ScannerModel::ReadScan() {
  std::optional<Scan> scan = std::move(scan_);
  // A moved-from optional still holds a value, so without this reset Deliver would refuse further
  // scans.
  scan_.reset();
  return scan;
}

void ScannerModel::SetSymbology(uint8_t symbology, uint8_t flag, uint8_t option) {
  // Symbology 0 stands for all of them: it replaces every setting.
  if (symbology == 0) symbologies_.clear();
  symbologies_[symbology] = {flag, option};
}

}  // namespace terminal
