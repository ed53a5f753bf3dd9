#include "engine/entry/lookup.h"

#include <optional>
#include <string>

#include "engine/core/collect_settings.h"
#include "engine/core/data_segment.h"
#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/entry/input_buffer.h"
#include "engine/entry/sorted_search.h"
#include "engine/files/data_file.h"
#include "engine/files/field_access.h"
#include "engine/files/record_fields.h"

namespace engine {
namespace {

using collect_settings::CollectSettingsView;
using collect_settings::kItemIndexFile;
using collect_settings::kItemLookupFile;
using collect_settings::kItemSettings;

// One character over the longest file name is enough to refuse it.
constexpr size_t kNameLimit = terminal::kLongestDosName + 1;
// The line-feed count of the line number search.
constexpr uint32_t kLineCountLimit = 65535;

uint16_t CollectItem(Engine& engine, int node, int item) {
  return GetProperty(engine, MakePropertyKey(static_cast<int>(NodeType::kCollect), node, item));
}

std::string ItemText(Engine& engine, uint16_t offset) { return engine.ds().ReadText(offset, kNameLimit); }

void SetMatchPosition(const CollectSettingsView& settings, long position) {
  settings.set_match_position(static_cast<int32_t>(position));
}

// What the node functions need of a node: its lookup file and its match.
struct MatchedNode {
  std::string file;
  uint8_t separator = 0;
  long position = -1;
};

// The node's file and match; nullopt when the node, item 6, item 2 or the
// match is missing.
std::optional<MatchedNode> FindMatch(Engine& engine, std::string_view node_name) {
  uint8_t node = GetNodeIDByName(engine, node_name);
  if (node == 0) return std::nullopt;
  uint16_t file = CollectItem(engine, node, kItemLookupFile);
  uint16_t settings_address = CollectItem(engine, node, kItemSettings);
  if (file == 0 || settings_address == 0) return std::nullopt;
  CollectSettingsView settings(engine.ds(), settings_address);
  int32_t position = settings.match_position();
  if (position == collect_settings::kNoMatch) return std::nullopt;
  return MatchedNode{ItemText(engine, file), settings.lookup_separator(), position};
}

// Positions the stream at the start of the line that holds `position`.
long GoToMatchedLine(Engine& engine, uint16_t stream, long position) {
  SeekFile(engine, stream, position, 0);
  long start = 0;
  if (position > 0) {
    terminal::SeekResult found = SearchFileByte(engine, stream, '\n', 1, false);
    if (found.ok) start = static_cast<long>(found.offset) + 1;
  }
  return SeekFile(engine, stream, start, 0) == start ? start : -1;
}

// A column of the matched line as the node functions find it.
struct MatchedColumn {
  long line_start = 0;
  std::string line;
  FieldSpan span;
  bool ends_in_line = false;  // the column ends before the read limit cut the line
};

std::optional<MatchedColumn> ReadMatchedColumn(Engine& engine, uint16_t stream, const MatchedNode& match,
                                               int column) {
  MatchedColumn found;
  found.line_start = GoToMatchedLine(engine, stream, match.position);
  if (found.line_start < 0) return std::nullopt;
  std::optional<std::string> line = ReadFileLine(engine, stream, kLookupLineLimit);
  if (!line) return std::nullopt;
  found.line = std::move(*line);
  const char separator_text[] = {static_cast<char>(match.separator), '\0'};
  std::optional<FieldSpan> span = FindField(found.line, column, std::string_view(separator_text), "\n");
  if (!span) return std::nullopt;
  found.span = *span;
  // A column that runs to the end of a line cut at the limit may go on beyond it.
  bool line_complete = found.line.size() < kLookupLineLimit || found.line.back() == '\n';
  found.ends_in_line = line_complete || span->offset + span->length < found.line.size();
  return found;
}

}  // namespace

int CheckLookup(Engine& engine, int node, uint16_t settings_address) {
  CollectSettingsView settings(engine.ds(), settings_address);
  const uint8_t flags = settings.lookup_flags();
  const int key_column = settings.lookup_key_column();
  const uint8_t separator = settings.lookup_separator();
  const std::string data = InputText(engine);
  const uint16_t file_item = CollectItem(engine, node, kItemLookupFile);

  if (flags & collect_settings::kLookupIndexed) {
    long position = SearchIndexedFile(engine, ItemText(engine, file_item),
                                      ItemText(engine, CollectItem(engine, node, kItemIndexFile)), data, key_column,
                                      separator, kLookupReadSize, kScratchBuffer);
    SetMatchPosition(settings, position);
    return position != -1 ? 1 : 0;
  }

  // Without item 6 there is no file to open (an empty name would open the
  // default record's file instead).
  uint16_t stream = 0;
  if (file_item != 0) stream = OpenDataFile(engine, ItemText(engine, file_item), "rt", true);
  if (stream == 0) {
    engine.Print("\nOpen lookup\nfile fail\n");
    return 0;
  }
  StreamCloser closer(engine, stream);
  long start = 0;
  if (flags & collect_settings::kLookupFromFirstLine) {
    start = 0;
  } else if (flags & collect_settings::kLookupAfterMatch) {
    int32_t last = settings.match_position();
    if (last != collect_settings::kNoMatch) {
      SeekFile(engine, stream, last, 0);
      terminal::SeekResult line_feed = SearchFileByte(engine, stream, '\n', 1, true);
      // No line feed after the last match: the search starts again at the top.
      start = line_feed.ok ? static_cast<long>(line_feed.offset) + 1 : 0;
    }
  } else {
    return 0;
  }
  SeekFile(engine, stream, start, 0);
  uint16_t search_flags = kSearchForward | ((flags & collect_settings::kLookupWholeColumn) ? kSearchWholeField : 0);
  long position = SearchField(engine, stream, data, search_flags, key_column,
                              settings.lookup_columns(), separator);
  SetMatchPosition(settings, position);
  return position != -1 ? 1 : 0;
}

uint16_t GetLookupFileName(Engine& engine, std::string_view node_name) {
  uint8_t node = GetNodeIDByName(engine, node_name);
  return node == 0 ? 0 : CollectItem(engine, node, kItemLookupFile);
}

uint16_t GetLookupLineNumber(Engine& engine, std::string_view node_name) {
  std::optional<MatchedNode> match = FindMatch(engine, node_name);
  if (!match) return 0;
  uint16_t stream = OpenDataFile(engine, match->file, "rt", true);
  if (stream == 0) return 0;
  StreamCloser closer(engine, stream);
  SeekFile(engine, stream, match->position, 0);
  terminal::SeekResult line_feeds = SearchFileByte(engine, stream, '\n', kLineCountLimit, false);
  return static_cast<uint16_t>(line_feeds.count + 1);
}

uint16_t GetLookupData(Engine& engine, std::string_view node_name, int column) {
  engine.ds().WriteText(kInputBuffer, "");
  if (column < 1) return kInputBuffer;
  std::optional<MatchedNode> match = FindMatch(engine, node_name);
  if (!match) return kInputBuffer;
  uint16_t stream = OpenDataFile(engine, match->file, "rt", true);
  if (stream == 0) return kInputBuffer;
  StreamCloser closer(engine, stream);
  std::optional<MatchedColumn> found = ReadMatchedColumn(engine, stream, *match, column);
  if (found && found->ends_in_line && found->span.length >= 1 && found->span.length <= kLookupColumnLimit) {
    engine.ds().WriteText(kInputBuffer, std::string_view(found->line).substr(found->span.offset, found->span.length));
  }
  return kInputBuffer;
}

int SetLookupData(Engine& engine, std::string_view node_name, int column, std::string_view text) {
  if (column < 1 || text.find_first_of("\r\n") != std::string_view::npos) return 0;
  std::optional<MatchedNode> match = FindMatch(engine, node_name);
  if (!match) return 0;
  uint16_t stream = OpenDataFile(engine, match->file, "r+t", true);
  if (stream == 0) return 0;
  StreamCloser closer(engine, stream);
  std::optional<MatchedColumn> found = ReadMatchedColumn(engine, stream, *match, column);
  if (!found || !found->ends_in_line) return 0;

  const long start = found->line_start + static_cast<long>(found->span.offset);
  const long old_length = static_cast<long>(found->span.length);
  const long new_length = static_cast<long>(text.size());
  // Resizes the column from `from` to `to` bytes in place.
  auto resize = [&](long from, long to) {
    if (to == from) return true;
    if (to < from) {
      SeekFile(engine, stream, start + from, 0);
      return ResizeFileAt(engine, stream, static_cast<uint32_t>(from - to), false).ok;
    }
    SeekFile(engine, stream, start, 0);
    return ResizeFileAt(engine, stream, static_cast<uint32_t>(to - from), true).ok;
  };
  if (!resize(old_length, new_length)) return 0;
  SeekFile(engine, stream, start, 0);
  if (WriteFileText(engine, stream, text)) return closer.Close() ? 1 : 0;
  // The write failed after the resize: put the old column back.
  std::string old_text = found->line.substr(found->span.offset, found->span.length);
  if (resize(new_length, old_length)) {
    SeekFile(engine, stream, start, 0);
    WriteFileText(engine, stream, old_text);
  }
  return 0;
}

}  // namespace engine
