/*
 * Passes scans and scanner settings between job code and the firmware's scanner. Jobs reach the
 * functions through the names bound at the end. ReadScan takes one scan at a time and puts text
 * and attributes into the data segment at offsets the job chooses. The Lib getters for the last
 * code read two fixed words there, so they report a scan only if ReadScan was given those offsets.
 */
#include "terminal/services/scanner.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/lib_bindings.h"
#include "terminal/services/service_bindings.h"

namespace engine {

int16_t ReadScan(Engine& engine, uint16_t buffer, uint16_t code_type, uint16_t code_info) {
  terminal::SegmentView ds = engine.ds();
  if (buffer == 0) {
    // No buffer to take a scan into: the scan stays waiting.
    if (code_type != 0) ds.SetWord(code_type, 0);
    return 0;
  }
  // Emptied before the scanner is asked, so that with no scan waiting the old text is gone and the
  // length below comes out as 0.
  ds.SetByte(buffer, 0);
  std::optional<terminal::Scan> scan = engine.firmware().scanner.ReadScan();
  if (scan) {
    std::string data = scan->data.substr(0, terminal::kMaxScanLength);
    // A text that would pass the end of the segment is cut there.
    data.resize(std::min<size_t>(data.size(), terminal::kSegmentSize - buffer - 1));
    ds.WriteText(buffer, data);
    if (code_type != 0) ds.SetWord(code_type, scan->code_type);
    if (code_info != 0) ds.SetWord(code_info, scan->info);
  } else if (code_type != 0) {
    ds.SetWord(code_type, 0);
  }
  // Measured in the segment, so the count stops at the first zero byte; a negative result becomes
  // 0.
  long length = ds.TextLength(buffer, terminal::kMaxScanLength + 1);
  return static_cast<int>(std::max(length, 0L));
}

// Only the low byte of the mode reaches the scanner: 0x100 acts as 0.
void SetScanner(Engine& engine, int16_t mode) { engine.firmware().scanner.SetScanner(static_cast<uint8_t>(mode)); }

int GetScannerState(Engine& engine) { return engine.firmware().params.ReadParameter(terminal::kReadScannerState); }

void TriggerScanner(Engine& engine) {
  engine.firmware().params.SetParameter(terminal::kParamScannerTrigger, 0, 0);
  engine.firmware().scanner.Trigger();
}

// The last argument is 0 here and 1 in SetSymbology.
void ResetSymbologies(Engine& engine) { engine.firmware().scanner.SetSymbology(0, 0x02, 0); }

void SetSymbology(Engine& engine, int16_t symbology, int16_t flag) {
  engine.firmware().scanner.SetSymbology(static_cast<uint8_t>(symbology), static_cast<uint8_t>(flag), 1);
}

namespace {

int16_t LibGetScannerState(Engine& engine) { return static_cast<uint16_t>(GetScannerState(engine)); }
int16_t LibGetLastCodeType(Engine& engine) { return engine.ds().Word(kLastCodeType); }
int16_t LibGetLastCodeInfo(Engine& engine) { return engine.ds().Word(kLastCodeInfo); }

}  // namespace

void BindScannerLibFunctions(LibBindings& bindings) {
  bindings.Bind<ReadScan>("ReadScan");
  bindings.Bind<ResetSymbologies>("ResetSymbologies");
  bindings.Bind<SetScanner>("SetScanner");
  bindings.Bind<SetSymbology>("SetSymbology");
  bindings.Bind<LibGetScannerState>("GetScannerState");
  bindings.Bind<LibGetLastCodeType>("GetLastCodeType");
  bindings.Bind<LibGetLastCodeInfo>("GetLastCodeInfo");
  bindings.Bind<TriggerScanner>("TriggerScanner");
}

}  // namespace engine
