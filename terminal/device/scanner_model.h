// The scanner: its mode, the one scan its buffer holds, and the symbology
// settings that programs make. A scan arrives only while the scanner is on
// and its buffer is empty; switching the scanner off drops a waiting scan.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "terminal/firmware/scanner.h"

namespace terminal {

class ScannerModel : public Scanner {
 public:
  uint8_t mode() const { return mode_; }
  bool on() const { return mode_ != 0; }
  // False when the scan is dropped (scanner off, or a scan still waits);
  // a longer scan is cut to kMaxScanLength.
  bool Deliver(Scan scan);

  void SetScanner(uint8_t mode) override;
  std::optional<Scan> ReadScan() override;
  void Trigger() override {}
  void SetSymbology(uint8_t symbology, uint8_t flag, uint8_t option) override;
  void SetSymbologyValue(uint8_t symbology, uint8_t value) override { values_[symbology] = value; }

 private:
  uint8_t mode_ = 0;
  std::optional<Scan> scan_;
  std::map<uint8_t, std::pair<uint8_t, uint8_t>> symbologies_;  // symbology -> (flag, option)
  std::map<uint8_t, uint8_t> values_;                           // symbology -> setting
};

}  // namespace terminal
