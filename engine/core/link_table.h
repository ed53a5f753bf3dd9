// The job's link table and the lookups over it: the outgoing links of a
// node, keyed links by key class, and the job-wide goto keys.
//
// The table (job struct +185) is an array of 6-byte records ended by one
// whose link number is 0; table order decides every tie. A job without a
// struct or a table has no links.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace engine {

class Engine;

// One 6-byte record of the link table.
struct LinkRecord {
  uint8_t number = 0;     // 1 to 255, the id of the link's properties
  uint8_t from = 0;       // node the link leaves
  uint8_t to = 0;         // node it leads to
  uint8_t record_id = 0;  // record written by an end-of-record link
  uint8_t flags = 0;      // kLink* below
  uint8_t flags2 = 0;     // kLinkPreset
};

// Link flags (byte 4).
inline constexpr uint8_t kLinkDefault = 0x01;
inline constexpr uint8_t kLinkSuccess = 0x02;
inline constexpr uint8_t kLinkFailure = 0x04;
inline constexpr uint8_t kLinkKeyed = 0x08;
inline constexpr uint8_t kLinkCondition = 0x10;
inline constexpr uint8_t kLinkAlarm = 0x20;
inline constexpr uint8_t kLinkRepeatReset = 0x40;
inline constexpr uint8_t kLinkEndOfRecord = 0x80;
// flags2 (byte 5).
inline constexpr uint8_t kLinkPreset = 0x01;

// The key byte that makes a keyed link an any-key link.
inline constexpr uint8_t kAnyKey = 0xFF;
// The abort key, which every input ends with.
inline constexpr uint8_t kAbortKey = 0x84;

// Classes of key bytes: special (below 0x20 except CR and BS, and 0x7F to
// 0xFE), data (0x20 to 0x7E, CR, BS) and any (0xFF).
enum class KeyClass { kSpecial, kData, kAny };
KeyClass ClassOfKey(uint8_t key);

// Every link of the table, in table order.
std::vector<LinkRecord> AllLinks(Engine& engine);
// The outgoing links of `node`, in table order.
std::vector<LinkRecord> OutgoingLinks(Engine& engine, int node);

// The key byte of a keyed link (property 9/link/1), or nullopt without one.
std::optional<uint8_t> LinkKey(Engine& engine, const LinkRecord& link);

// The first outgoing keyed link of `node` whose key byte is in `key_class`
// and, for the special and data classes, equals `key`.
std::optional<LinkRecord> FindLinkByKey(Engine& engine, int node, uint8_t key, KeyClass key_class);

// The target node of the job-wide goto key `key` (property 12/0/key), or
// nullopt when the job has none.
std::optional<uint8_t> GetGotoTarget(Engine& engine, uint8_t key);

}  // namespace engine
