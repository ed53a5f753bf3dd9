#include "terminal/services/scanner.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/lib_bindings.h"
#include "terminal/services/service_bindings.h"

namespace engine {

int ReadScan(Engine& engine, uint16_t buffer, uint16_t code_type, uint16_t code_info) {
  terminal::SegmentView ds = engine.ds();
  if (buffer == 0) {
    // No buffer to take a scan into: the scan stays waiting.
    if (code_type != 0) ds.SetWord(code_type, 0);
    return 0;
  }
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
  long length = ds.TextLength(buffer, terminal::kMaxScanLength + 1);
  return static_cast<int>(std::max(length, 0L));
}

void SetScanner(Engine& engine, int mode) { engine.firmware().scanner.SetScanner(static_cast<uint8_t>(mode)); }

int GetScannerState(Engine& engine) { return engine.firmware().params.ReadParameter(terminal::kReadScannerState); }

void TriggerScanner(Engine& engine) {
  engine.firmware().params.SetParameter(terminal::kParamScannerTrigger, 0, 0);
  engine.firmware().scanner.Trigger();
}

void ResetSymbologies(Engine& engine) { engine.firmware().scanner.SetSymbology(0, 0x02, 0); }

void SetSymbology(Engine& engine, int symbology, int flag) {
  engine.firmware().scanner.SetSymbology(static_cast<uint8_t>(symbology), static_cast<uint8_t>(flag), 1);
}

namespace {

void LibReadScan(Engine& engine, LibCall& call) {
  call.Return(static_cast<uint16_t>(ReadScan(engine, call.Pointer(0), call.Pointer(1), call.Pointer(2))));
}
void LibResetSymbologies(Engine& engine, LibCall&) { ResetSymbologies(engine); }
void LibSetScanner(Engine& engine, LibCall& call) { SetScanner(engine, call.Int(0)); }
void LibSetSymbology(Engine& engine, LibCall& call) { SetSymbology(engine, call.Int(0), call.Int(1)); }
void LibGetScannerState(Engine& engine, LibCall& call) { call.Return(static_cast<uint16_t>(GetScannerState(engine))); }
void LibGetLastCodeType(Engine& engine, LibCall& call) { call.Return(engine.ds().Word(kLastCodeType)); }
void LibGetLastCodeInfo(Engine& engine, LibCall& call) { call.Return(engine.ds().Word(kLastCodeInfo)); }
void LibTriggerScanner(Engine& engine, LibCall&) { TriggerScanner(engine); }

}  // namespace

void BindScannerLibFunctions(LibBindings& bindings) {
  bindings.Bind("ReadScan", LibReadScan);
  bindings.Bind("ResetSymbologies", LibResetSymbologies);
  bindings.Bind("SetScanner", LibSetScanner);
  bindings.Bind("SetSymbology", LibSetSymbology);
  bindings.Bind("GetScannerState", LibGetScannerState);
  bindings.Bind("GetLastCodeType", LibGetLastCodeType);
  bindings.Bind("GetLastCodeInfo", LibGetLastCodeInfo);
  bindings.Bind("TriggerScanner", LibTriggerScanner);
}

}  // namespace engine
