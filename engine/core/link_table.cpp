/*
 * Reads the link table straight from the job's data segment on each lookup, with nothing cached.
 * The lookups over links share one walk, which hands each record to a callback that can stop it.
 * Key bytes are not in the records; they come from the job's properties, as do the goto keys.
 */
#include "engine/core/link_table.h"

#include "engine/core/engine.h"
#include "engine/core/job_struct.h"

namespace engine {
namespace {

uint16_t LinkTableAddress(Engine& engine) {
  if (engine.job_struct() == 0) return 0;
  return engine.ds().Word(static_cast<uint16_t>(engine.job_struct() + kStructLinkTable));
}

// Calls `visit` for each record from the first to the end mark; a table
// without its end mark stops at the end of the segment. `visit` returns
// true to stop.
template <typename Visit>
void ForEachLink(Engine& engine, Visit visit) {
  uint16_t table = LinkTableAddress(engine);
  if (table == 0) return;
  terminal::SegmentView ds = engine.ds();
  // The position is 32 bits wide so that adding the record size cannot wrap to offset 0 and keep
  // the loop running.
  for (uint32_t at = table; at + kLinkRecordSize <= terminal::kSegmentSize; at += kLinkRecordSize) {
    uint16_t offset = static_cast<uint16_t>(at);
    LinkRecord link{ds.Byte(offset),
                    ds.Byte(static_cast<uint16_t>(offset + 1)),
                    ds.Byte(static_cast<uint16_t>(offset + 2)),
                    ds.Byte(static_cast<uint16_t>(offset + 3)),
                    ds.Byte(static_cast<uint16_t>(offset + 4)),
                    ds.Byte(static_cast<uint16_t>(offset + 5))};
    // The end mark is tested first, so no visitor sees it.
    if (link.number == 0 || visit(link)) return;
  }
}

}  // namespace

// The any key must be tested first, or 0xFF would fall through to special.
KeyClass ClassOfKey(uint8_t key) {
  if (key == kAnyKey) return KeyClass::kAny;
  if (key == '\r' || key == '\b' || (key >= 0x20 && key <= 0x7E)) return KeyClass::kData;
  return KeyClass::kSpecial;
}

std::vector<LinkRecord> AllLinks(Engine& engine) {
  std::vector<LinkRecord> links;
  ForEachLink(engine, [&](const LinkRecord& link) {
    links.push_back(link);
    return false;
  });
  return links;
}

std::vector<LinkRecord> OutgoingLinks(Engine& engine, int node) {
  std::vector<LinkRecord> links;
  ForEachLink(engine, [&](const LinkRecord& link) {
    if (link.from == node) links.push_back(link);
    return false;
  });
  return links;
}

std::optional<uint8_t> LinkKey(Engine& engine, const LinkRecord& link) {
  // The property's value is the offset of the key byte in the data segment, with 0 for a missing
  // property.
  uint16_t key = GetProperty(engine, MakePropertyKey(kKindLink, link.number, 1));
  if (key == 0) return std::nullopt;
  return engine.ds().Byte(key);
}

std::optional<LinkRecord> FindLinkByKey(Engine& engine, int node, uint8_t key, KeyClass key_class) {
  std::optional<LinkRecord> found;
  ForEachLink(engine, [&](const LinkRecord& link) {
    if (link.from != node || (link.flags & kLinkKeyed) == 0) return false;
    std::optional<uint8_t> link_key = LinkKey(engine, link);
    // An any-key link matches only a kAny search. Asking for '1' as kData passes over a 0xFF link
    // even if it comes first in the table.
    if (!link_key || ClassOfKey(*link_key) != key_class) return false;
    if (key_class != KeyClass::kAny && *link_key != key) return false;
    found = link;
    return true;
  });
  return found;
}

std::optional<uint8_t> GetGotoTarget(Engine& engine, uint8_t key) {
  uint16_t entry = GetProperty(engine, MakePropertyKey(kKindGotoKeys, 0, key));
  if (entry == 0) return std::nullopt;
  // The target node is the second byte of the entry.
  return engine.ds().Byte(static_cast<uint16_t>(entry + 1));
}

}  // namespace engine
