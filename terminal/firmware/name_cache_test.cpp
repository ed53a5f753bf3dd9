#include "terminal/firmware/name_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace terminal {
namespace {

using Answer = NameCache::Answer;

class NameCacheTest : public ::testing::Test {
 protected:
  NameCacheTest()
      : dir_(std::filesystem::temp_directory_path() /
             ("namecache-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(dir_);
  }
  ~NameCacheTest() override { std::filesystem::remove_all(dir_); }

  void Add(const std::string& name) { std::ofstream(dir_ / name) << name; }
  // The stored name that `name` finds, or "" for none.
  std::string Lookup(std::string_view name) {
    auto found = cache_.Find(dir_, name);
    return found ? found->filename().string() : "";
  }
  // Waits until a listing taken now is trusted for later lookups: longer
  // than the directory's time stamps could stand still.
  static void LetTheDirectorySettle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

  std::filesystem::path dir_;
  NameCache cache_;
};

TEST_F(NameCacheTest, EachWayOfAnsweringFindsTheSameNames) {
  for (const char* name : {"ORDERS.TXT", "Stock.Dat", "a.b", "1234.567", "x-1"}) Add(name);
  struct Case {
    const char* lookup;
    const char* found;
    Answer answer;
  };
  const Case cases[] = {
      {"ORDERS.TXT", "ORDERS.TXT", Answer::kExact},
      {"orders.txt", "ORDERS.TXT", Answer::kNewListing},  // 9 letters: reading the directory is cheaper
      {"sTOCK.dAT", "Stock.Dat", Answer::kNewListing},
      {"STOCKS.DAT", "", Answer::kNewListing},
      {"A.B", "a.b", Answer::kSpellings},  // 2 letters: 4 spellings
      {"X-1", "x-1", Answer::kSpellings},
      {"Y-1", "", Answer::kSpellings},
      {"1234.567", "1234.567", Answer::kExact},
      {"1234.568", "", Answer::kNoCase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lookup);
    EXPECT_EQ(Lookup(c.lookup), c.found);
    EXPECT_EQ(cache_.last_answer(), c.answer);
  }
}

TEST_F(NameCacheTest, ASettledListingAnswersUntilTheDirectoryChanges) {
  Add("ORDERS.TXT");
  LetTheDirectorySettle();
  EXPECT_EQ(Lookup("Orders.Txt"), "ORDERS.TXT");
  EXPECT_EQ(cache_.last_answer(), Answer::kNewListing);
  EXPECT_EQ(Lookup("orders.txt"), "ORDERS.TXT");
  EXPECT_EQ(cache_.last_answer(), Answer::kCachedListing);
  EXPECT_EQ(Lookup("missing.txt"), "");
  EXPECT_EQ(cache_.last_answer(), Answer::kCachedListing);

  // Another program changes the directory: the next lookup sees it.
  struct Change {
    const char* what;
    std::function<void()> apply;
    const char* lookup;
    const char* found;
  };
  const Change changes[] = {
      {"added", [&] { Add("Missing.TXT"); }, "missing.txt", "Missing.TXT"},
      {"removed", [&] { std::filesystem::remove(dir_ / "ORDERS.TXT"); }, "orders.txt", ""},
      {"renamed", [&] { std::filesystem::rename(dir_ / "Missing.TXT", dir_ / "Found.txt"); }, "FOUND.TXT",
       "Found.txt"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.apply();
    EXPECT_EQ(Lookup(change.lookup), change.found);
    EXPECT_NE(cache_.last_answer(), Answer::kCachedListing);
    LetTheDirectorySettle();
  }
  EXPECT_EQ(Lookup("missing.txt"), "");
  EXPECT_EQ(Lookup("found.txt"), "Found.txt");
  EXPECT_EQ(cache_.last_answer(), Answer::kCachedListing);
}

// Of names that differ only in case, every spelling finds the first in byte
// order, whichever way the cache answers.
TEST_F(NameCacheTest, CaseTwinsAnswerTheFirstInByteOrder) {
  for (const char* name : {"order.txt", "Order.txt", "ORDER.txt"}) Add(name);
  for (int round = 0; round < 2; ++round) {
    for (const char* lookup : {"order.txt", "Order.txt", "ORDER.TXT", "ORDER.txt", "oRDER.TXT"}) {
      SCOPED_TRACE(lookup);
      EXPECT_EQ(Lookup(lookup), "ORDER.txt");
    }
    LetTheDirectorySettle();  // the second round from the cached listing
  }
  EXPECT_EQ(Lookup("order.txt"), "ORDER.txt");
  EXPECT_EQ(cache_.last_answer(), Answer::kCachedListing);
}

TEST_F(NameCacheTest, AnUnsettledListingIsReadAgain) {
  Add("ORDERS.TXT");
  EXPECT_EQ(Lookup("orders.txt"), "ORDERS.TXT");
  // A file added at once may carry the directory's same time stamp.
  Add("Stock.dat");
  EXPECT_EQ(Lookup("STOCK.DAT"), "Stock.dat");
}

TEST_F(NameCacheTest, AMissingDirectoryHoldsNothing) {
  Add("ORDERS.TXT");
  LetTheDirectorySettle();
  EXPECT_EQ(Lookup("orders.txt"), "ORDERS.TXT");
  std::filesystem::remove_all(dir_);
  EXPECT_EQ(Lookup("orders.txt"), "");
  std::filesystem::create_directories(dir_);
  Add("orders.TXT");
  EXPECT_EQ(Lookup("ORDERS.txt"), "orders.TXT");
}

TEST_F(NameCacheTest, ALargeDirectoryIsReadOnceSpellingsWouldCostMore) {
  for (int i = 0; i < 3000; ++i) Add("F" + std::to_string(i) + ".DAT");
  Add("Stock.dat");
  EXPECT_EQ(Lookup("stock.dat"), "Stock.dat");
  EXPECT_EQ(cache_.last_answer(), Answer::kSpellings);
  // Names of their own each (an answer is kept for its name).
  std::vector<Answer> answers;
  for (int i = 0; i < 200 && (answers.empty() || answers.back() != Answer::kNewListing); ++i) {
    EXPECT_EQ(Lookup("x" + std::to_string(i) + ".dat"), "");
    answers.push_back(cache_.last_answer());
  }
  // A few cheap spellings first, then one listing instead of more.
  ASSERT_GE(answers.size(), 2u);
  EXPECT_EQ(answers.front(), Answer::kSpellings);
  EXPECT_EQ(answers.back(), Answer::kNewListing);
}

}  // namespace
}  // namespace terminal
