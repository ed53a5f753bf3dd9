// The statements of erase, edit and upload nodes:
//
//   node 40 DropLast erase { mode last file "Order.txt" }
//   node 41 Browse edit { file "Order.txt" separator ',' first_record last }
//   node 42 SendOrders upload { send file record ORDER1 end 0x1A speed 0x50 mode packet }
#include "tools/jobgen/source_parser.h"

#include "engine/core/file_node_settings.h"
#include "terminal/firmware/serial_port.h"

namespace jobgen {
namespace {

using namespace engine::file_node_settings;

// The words of the edit node that make its item 2.
constexpr uint8_t kEditWordSeparator = 0x01;
// These bits collect in the node's edit_words, which tells a repeated word from a first one and
// shows whether item 2 was made by these words.
constexpr uint8_t kEditWordFirstRecord = 0x02;
constexpr uint8_t kDefaultSeparator = ',';

// The upload node's five setting bytes (item 1), unless given: a data
// file, record definition 0 (the default's file), no end character, the
// port left as it is, packet mode.
constexpr uint8_t kUploadPacketMode = terminal::kPacketMode;
constexpr uint8_t kUploadPlainMode = 0;

// Ties a word to its bit in the node's upload_words and to the byte of item 1 that its value
// fills.
struct UploadWord {
  const char* word;
  uint8_t flag;
  size_t byte;
};
constexpr UploadWord kUploadWords[] = {
    {"send", 0x01, 0}, {"record", 0x02, 1}, {"end", 0x04, 2}, {"speed", 0x08, 3}, {"mode", 0x10, 4},
};

ItemDecl BytesItem(int item, size_t offset, std::vector<uint8_t> bytes) {
  ItemDecl settings;
  settings.item = item;
  settings.offset = offset;
  settings.kind = ItemDecl::Kind::kBytes;
  settings.bytes = std::move(bytes);
  return settings;
}
// Item 2 starts out complete, so a node that gives just one of the two words keeps the default for
// the other.
ItemDecl EditSettings(size_t offset) { return BytesItem(2, offset, {kDefaultSeparator, 0, 0, 0}); }
ItemDecl UploadSettings(size_t offset) {
  return BytesItem(1, offset, {kUploadSendFile, 0, 0, kUploadKeepPort, kUploadPacketMode});
}

}  // namespace

// Reads one word with its value and overwrites one byte of item 1, which the first such word
// creates with all its defaults. A node with just "speed 0x50" therefore gets 0x50 in byte 3 and
// defaults in the other four.
bool Parser::ParseUploadItem(NodeDecl* node) {
  const Token& word = Peek();
  const UploadWord* known = nullptr;
  for (const UploadWord& w : kUploadWords) {
    if (word.Is(w.word)) known = &w;
  }
  if (known == nullptr) {
    return Error(word, std::string("'").append(word.spelling) +
                           "' is not a setting of this node type (known: send, record, end, speed, mode, property)");
  }
  if (node->upload_words & known->flag) return Error(word, std::string("'").append(word.spelling) + "' given twice");
  ItemDecl* settings = node->FindItem(1);
  if (settings == nullptr) {
    node->items.push_back(UploadSettings(word.offset));
    // The pointer is taken after push_back, which may move the items; nothing is added to them
    // before the byte is written below.
    settings = &node->items.back();
  } else if (node->upload_words == 0) {
    // Item 1 exists although no upload word has been seen, so another statement set it, and its
    // bytes must not be mixed with these.
    return Error(word, "item 1 of this node is set twice");
  }
  node->upload_words |= known->flag;
  Next();
  int64_t value = 0;
  // Returns before the store at the end, so byte 1 keeps its 0 and the name waits in the node.
  if (known->byte == 1) {
    // A record definition by name, resolved when the records are known.
    return ExpectIdentifier(&node->upload_record, &node->upload_record_offset);
  }
  // Each keyword is tried only for its own byte, so "mode keep" does not match here and goes on to
  // the number check, which reports what mode accepts.
  if (known->byte == 0 && AcceptPunct("file")) {
    value = kUploadSendFile;
  } else if (known->byte == 0 && AcceptPunct("record")) {
    value = kUploadSendRecord;
  } else if (known->byte == 0 && AcceptPunct("nothing")) {
    value = 0;
  } else if (known->byte == 2 && AcceptPunct("none")) {
    value = 0;
  } else if (known->byte == 3 && AcceptPunct("keep")) {
    value = kUploadKeepPort;
  } else if (known->byte == 4 && AcceptPunct("packet")) {
    value = kUploadPacketMode;
  } else if (known->byte == 4 && AcceptPunct("plain")) {
    value = kUploadPlainMode;
  } else {
    // Indexed by the setting's byte; entry 1 is empty because record has already returned.
    static constexpr const char* kWhat[] = {"file, record, nothing or a number", "", "a character, none or a number",
                                            "keep or a speed code", "packet, plain or a number"};
    if (!ExpectNumber(0, 255, &value, kWhat[known->byte])) return false;
  }
  settings->bytes[known->byte] = static_cast<uint8_t>(value);
  return true;
}

// Handles one statement of an erase or edit node and passes upload nodes on. File and mode each
// become a new item, added at the end, while separator and first_record share item 2 and change it
// in place.
bool Parser::ParseFileNodeItem(NodeDecl* node) {
  if (node->type == NodeType::kUpload) return ParseUploadItem(node);
  const Token& word = Peek();
  bool erase = node->type == NodeType::kErase;
  ItemDecl item;
  item.offset = word.offset;
  int64_t value = 0;
  if (word.Is("file")) {
    Next();
    // The file name is item 2 of an erase node, whose item 1 is the mode, but item 1 of an edit
    // node, whose item 2 holds the settings.
    item.item = erase ? 2 : 1;
    item.kind = ItemDecl::Kind::kText;
    if (!ExpectString(&item.text)) return false;
  } else if (erase && word.Is("mode")) {
    Next();
    item.item = 1;
    item.kind = ItemDecl::Kind::kBytes;
    if (AcceptPunct("all")) {
      value = kEraseAll;
    } else if (AcceptPunct("last")) {
      value = kEraseLast;
    } else if (!ExpectNumber(0, 255, &value, "an erase mode: all, last or a number")) {
      return false;
    }
    item.bytes = {static_cast<uint8_t>(value)};
  } else if (!erase && (word.Is("separator") || word.Is("first_record"))) {
    Next();
    uint8_t flag = word.Is("separator") ? kEditWordSeparator : kEditWordFirstRecord;
    if (node->edit_words & flag) return Error(word, std::string("'").append(word.spelling) + "' given twice");
    // Same rule as for upload: the first word creates the item, later words change it, and an item
    // that exists while edit_words is still 0 was set by another statement.
    ItemDecl* settings = node->FindItem(2);
    if (settings == nullptr) {
      node->items.push_back(EditSettings(word.offset));
      settings = &node->items.back();
    } else if (node->edit_words == 0) {
      return Error(word, "item 2 of this node is set twice");
    }
    node->edit_words |= flag;
    if (flag == kEditWordSeparator) {
      if (!ExpectNumber(0, 255, &value, "a separator character")) return false;
      settings->bytes[kEditSeparator] = static_cast<uint8_t>(value);
    } else {
      if (AcceptPunct("last")) {
        value = kEditFirstRecordLast;
      } else if (!ExpectNumber(0, 0xFFFF, &value, "a record number or last")) {
        return false;
      }
      // Stored low byte first: record 300 (0x012C) becomes 0x2C, 0x01.
      settings->bytes[kEditFirstRecord] = static_cast<uint8_t>(value);
      settings->bytes[kEditFirstRecord + 1] = static_cast<uint8_t>(value >> 8);
    }
    // The item is already in the node, so this must not reach the check and push_back below.
    return true;
  } else {
    return Error(word, std::string("'").append(word.spelling) + "' is not a setting of this node type (known: " +
                           (erase ? "mode, file, property)" : "file, separator, first_record, property)"));
  }
  // Catches a second file or mode as well as an item of that number set by another statement.
  if (node->FindItem(item.item) != nullptr) {
    return Error(word, "item " + std::to_string(item.item) + " of this node is set twice");
  }
  node->items.push_back(std::move(item));
  return true;
}

// Checks the required items and adds default settings where none were given. It has to run after
// the node's last statement: a default item added earlier would make a later separator or upload
// word fail as set twice.
bool Parser::FinishFileNode(const Token& at, NodeDecl* node) {
  if (node->type == NodeType::kErase) {
    if (node->FindItem(1) == nullptr || node->FindItem(2) == nullptr) {
      return Error(at, "an erase node needs a mode and a file");
    }
  } else if (node->type == NodeType::kEdit) {
    if (node->FindItem(1) == nullptr) return Error(at, "an edit node needs a file");
    // No word gave these settings, so the item carries the node's own source offset.
    if (node->FindItem(2) == nullptr) node->items.push_back(EditSettings(node->offset));
  } else if (node->type == NodeType::kUpload && node->FindItem(1) == nullptr) {
    node->items.push_back(UploadSettings(node->offset));
  }
  return true;
}

}  // namespace jobgen
