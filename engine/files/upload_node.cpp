/*
 * Runs an upload node: it sends the PC either a whole data file, record by record, or a single
 * record made by BuildRecord, over the serial port. RunUploadNode reads the node's settings, hands
 * over to one of the two senders and afterwards puts the port back in packet mode. The texts to
 * send pass through the data segment, mostly at kRecordBuffer, and the outcome stays in
 * node_state().upload_failed.
 */
#include "engine/files/upload_node.h"

#include <array>
#include <string>

#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "engine/core/file_node_settings.h"
#include "engine/core/job_struct.h"
#include "engine/core/link_table.h"  // kAbortKey
#include "engine/files/data_file.h"
#include "engine/files/record_defs.h"
#include "engine/files/record_store.h"
#include "terminal/services/keyboard.h"
#include "terminal/services/serial.h"

namespace engine {
namespace {

constexpr int kUpload = static_cast<int>(NodeType::kUpload);

using file_node_settings::kUploadKeepPort;
using file_node_settings::kUploadSendFile;
using file_node_settings::kUploadSendRecord;

// The forward search for this many line feeds counts a file's records.
constexpr uint32_t kCountLimit = 65535;
// The longest line read from the data file.
constexpr size_t kLineLimit = 1024;

// The defaults apply to a node without a settings property: nothing is selected to send, and the
// port keeps its parameters.
struct UploadSettings {
  uint8_t what = 0;
  uint8_t record = 0;
  uint8_t end_character = 0;
  uint8_t speed = kUploadKeepPort;
  uint8_t mode = terminal::kPacketMode;
};

UploadSettings ReadSettings(Engine& engine, int id) {
  UploadSettings settings;
  uint16_t bytes = GetProperty(engine, MakePropertyKey(kUpload, id, 1));
  if (bytes == 0) return settings;
  terminal::SegmentView ds = engine.ds();
  auto at = [&](int offset) { return ds.Byte(static_cast<uint16_t>(bytes + offset)); };
  // The bytes lie in the order of the struct's fields, so moving a field would make it read
  // another's byte.
  return {at(0), at(1), at(2), at(3), at(4)};
}

void PreparePort(Engine& engine, const UploadSettings& settings) {
  if (settings.speed != kUploadKeepPort) SetComParams(engine, settings.speed, 0, 1, 0);
  SetComSwitch(engine, 2, 0);
  SetComSwitch(engine, 1, 1);
  SetComMode(engine, settings.mode);
}

void PrintMessage(Engine& engine, const char* format, int message) {
  engine.PrintF(format, JobMessage(engine, message).c_str());
}

// The end character as a text of its own; false when it could not be sent.
bool SendEndCharacter(Engine& engine, const UploadSettings& settings) {
  // 0 means that no end character is set, which counts as success.
  if (settings.end_character == 0) return true;
  // Overwrites the start of the record buffer, so this may run only after the last record has gone
  // out.
  engine.ds().SetByte(kRecordBuffer, settings.end_character);
  engine.ds().SetByte(kRecordBuffer + 1, 0);
  return SendData(engine, kRecordBuffer, 1, settings.mode) == 0;
}

// Marks the upload as failed and tells the operator. It is void, so a sender can leave with
// "return Failed(engine)".
void Failed(Engine& engine) {
  engine.node_state().upload_failed = 1;
  PrintMessage(engine, "\n%s\n", kMessageAbort);
}

void SendDataFile(Engine& engine, const UploadSettings& settings) {
  RecordDef def = LoadRecordDef(engine, settings.record);
  uint16_t stream = OpenDataFile(engine, def.file, "rt", true);
  StreamCloser closer(engine, stream);
  uint32_t count = 0;
  // When the file did not open, the count stays 0 and the node ends with the "no record" message.
  // A last line without a line feed is not counted and so not sent: three records and a tail send
  // three lines.
  if (stream != 0) count = SearchFileByte(engine, stream, '\n', kCountLimit, true).count;
  if (count == 0) {
    PrintMessage(engine, "%s\n", kMessageNoRecord);
    return;
  }
  PreparePort(engine, settings);
  engine.PrintF("%s %d\n", JobMessage(engine, kMessageTotal).c_str(), static_cast<int>(count));
  // The count searched this same stream, so sending has to go back to the start of the file.
  SeekFile(engine, stream, 0, 0);
  bool sent = false;
  for (uint32_t j = 1; j <= count; ++j) {
    // KeyPressed comes first so that GetKey has a key to take and does not hold up the sending.
    // Any other key is taken and dropped.
    if (KeyPressed(engine) && engine.GetKey() == kAbortKey) {
      // The operator's abort between records is no failure of the link.
      PrintMessage(engine, "\n%s\n", kMessageAbort);
      return;
    }
    std::optional<std::string> line = ReadFileLine(engine, stream, kLineLimit);
    if (!line) break;
    engine.PrintF("R%d\r", static_cast<int>(j));
    engine.ds().WriteText(kRecordBuffer, *line);
    sent = true;
    if (SendData(engine, kRecordBuffer, static_cast<int>(line->size()), settings.mode) != 0) return Failed(engine);
  }
  if (!SendEndCharacter(engine, settings)) return Failed(engine);
  // The link is ready again once the PC holds what was sent; an abort of
  // this wait leaves that open, so it is no "Done".
  if ((sent || settings.end_character != 0) && WaitLinkReady(engine) != 0) return Failed(engine);
  PrintMessage(engine, "\n%s\n", kMessageDone);
}

void SendCurrentRecord(Engine& engine, const UploadSettings& settings) {
  PreparePort(engine, settings);
  uint16_t record = BuildRecord(engine, settings.record);
  // BuildRecord gives the offset of its text; with 0 the text at kRecordBuffer is sent.
  uint16_t text = record == 0 ? kRecordBuffer : record;
  if (SendData(engine, text, static_cast<int>(engine.ds().TextLength(text)), settings.mode) != 0) {
    return Failed(engine);
  }
  if (!SendEndCharacter(engine, settings)) return Failed(engine);
  if (WaitLinkReady(engine) != 0) return Failed(engine);
  PrintMessage(engine, "\n%s\n", kMessageDone);
}

}  // namespace

void RunUploadNode(Engine& engine, int id) {
  UploadSettings settings = ReadSettings(engine, id);
  // Cleared before anything is sent, so a failure of an earlier run does not show as this one's.
  engine.node_state().upload_failed = 0;
  PrepareComPort(engine, 1);
  engine.WriteLog("%d. run node upload [%s]\n", {engine.node_state().NextStep(), NodeName(engine, id)});
  PrintMessage(engine, "%s\n", kMessageSendData);
  // The file goes first when both bits are set. With neither, the node ends here without touching
  // the port mode or reading a key.
  if (settings.what & kUploadSendFile) {
    SendDataFile(engine, settings);
  } else if (settings.what & kUploadSendRecord) {
    SendCurrentRecord(engine, settings);
  } else {
    return;
  }
  // Reached after a failure or an abort too, since the senders simply return, so a mode set by
  // PreparePort does not outlast the node.
  SetComMode(engine, terminal::kPacketMode);
  engine.GetKeyEcho();
}

}  // namespace engine
