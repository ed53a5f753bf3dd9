/*
 * Checks that the key table can be searched both ways and that letter case counts just when asked.
 * The first test walks the whole table, so a new key is covered without a change here.
 */
#include "terminal/tables/key_names.h"

#include <gtest/gtest.h>

#include <set>

namespace terminal {
namespace {

TEST(KeyNames, EachNameAndCodeOnce) {
  std::set<std::string_view> names;
  std::set<uint8_t> codes;
  for (const NamedKey& key : KeyNames()) {
    // insert() returns false in second for a name already seen, which exposes duplicates.
    EXPECT_TRUE(names.insert(key.name).second) << key.name;
    EXPECT_TRUE(codes.insert(key.code).second) << key.name;
    EXPECT_EQ(KeyCodeOfName(key.name), key.code);
    EXPECT_EQ(NameOfKeyCode(key.code), key.name);
  }
}

TEST(KeyNames, CaseAsAsked) {
  const struct {
    std::string_view name;
    NameCase name_case;
    std::optional<uint8_t> code;
  } cases[] = {
      {"ENTER", NameCase::kExact, 0x0D},   {"enter", NameCase::kExact, std::nullopt},
      {"enter", NameCase::kIgnored, 0x0D}, {"Abort", NameCase::kIgnored, 0x84},
      {"F5", NameCase::kIgnored, std::nullopt}, {"", NameCase::kIgnored, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyCodeOfName(c.name, c.name_case), c.code) << c.name;
  // Printable characters have no entry, so the reverse search finds nothing.
  EXPECT_EQ(NameOfKeyCode('A'), std::nullopt);
}

}  // namespace
}  // namespace terminal
