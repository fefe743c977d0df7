// Which news the card presents for the acknowledgement keys in "onboarding"/"seen".

#include "gui/main/news-catalogue.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/app/config-manager.h"
#include "support/json.h"

namespace {

using testsupport::Parse;

// Newest first, the order in which the expected lists below name them. The first two are what
// remains once 3.7.1 is acknowledged, so a change to the top rows of the catalogue has to be
// followed here.
constexpr char kCaptions[] = "Live captions";
constexpr char kFollow[] = "Follow the mouse";
constexpr char kAgents[] = "Connect AI agents";
constexpr char kSeveral[] = "Share several things at once";

// Copies the titles out of the row pointers, in list order, so that a mismatch prints readable
// names and a wrong order fails too. An empty list gives an empty vector.
std::vector<std::string> Titles(const NewsList& list) {
  std::vector<std::string> titles;
  for (const NewsEntry* entry : list) titles.push_back(entry->title);
  return titles;
}

TEST(NewsCatalogueTest, EligibleNews) {
  const struct {
    const char* name;
    const char* seen;  // the "seen" value; null: no "onboarding" section at all
    // The version without its "news_" prefix, for example "3.7.1-beta" for "news_3.7.1-beta";
    // empty when no key counts.
    const char* newest;
    std::vector<std::string> titles;
  } kCases[] = {
      {"no section: the four newest, Private apps cut", nullptr, "",
       {kCaptions, kFollow, kAgents, kSeveral}},
      {"an empty list", "[]", "", {kCaptions, kFollow, kAgents, kSeveral}},
      {"not a list", R"("news_3.7.2")", "", {kCaptions, kFollow, kAgents, kSeveral}},
      {"only 3.7.1 acknowledged", R"(["news_3.7.1"])", "3.7.1", {kCaptions, kFollow}},
      {"this version acknowledged", R"(["news_3.7.2"])", "3.7.2", {}},
      {"this version among older keys", R"(["news_3.6.0","news_3.7.2","news_3.7.1"])", "3.7.2",
       {}},
      {"3.7.2 then 3.7.1: the newest stays", R"(["news_3.7.2","news_3.7.1"])", "3.7.2", {}},
      {"a newer version acknowledged", R"(["news_4.0"])", "4.0", {}},
      {"other keys, non-strings and news_ inside a key are ignored",
       R"(["contact_call",7,null,{"news_3.7.2":1},"x_news_3.7.2","newsy_3.7.2"])", "",
       {kCaptions, kFollow, kAgents, kSeveral}},
      {"letters first: nothing replaces them, nothing qualifies",
       R"(["news_abc","news_3.7.1","news_3.7.2"])", "abc", {}},
      {"an empty version is replaced by the next key", R"(["news_","news_3.7.1"])", "3.7.1",
       {kCaptions, kFollow}},
      {"a later key that cannot be compared is skipped", R"(["news_3.7.1","news_x"])", "3.7.1",
       {kCaptions, kFollow}},
      {"a pre-release of 3.7.1 counts as newer than 3.7.1", R"(["news_3.7.1-beta"])",
       "3.7.1-beta", {kCaptions, kFollow}},
      {"a shorter version is padded with zeros", R"(["news_3.7"])", "3.7",
       {kCaptions, kFollow, kAgents, kSeveral}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The settings live in a process-wide instance. Dropping it keeps one case's keys out of the
    // next, and the null case depends on this because it applies nothing itself.
    ConfigManager::DeleteInstance();
    if (c.seen) {
      Json::Value record(Json::objectValue);
      record["configuration_type"] = "onboarding";
      record["configuration_key"] = "seen";
      // The value goes in as parsed, whatever its JSON type, which is how the plain string of "not
      // a list" reaches the code.
      record["configuration_value"] = Parse(c.seen);
      ConfigManager::Instance()->ApplySetting(record);
    }
    // Version and titles are checked apart because several versions can give the same list. With
    // "news_3.7.2" before "news_3.7.1" the version stays 3.7.2 and no title is left; taking the
    // last key would give 3.7.1 and two titles.
    EXPECT_EQ(NewestSeenNewsVersion().toStdString(), c.newest);
    EXPECT_EQ(Titles(EligibleNews()), c.titles);
  }
  ConfigManager::DeleteInstance();
}

// Lists hold catalogue rows: two selections are equal exactly when they hold the same rows.
TEST(NewsCatalogueTest, ListsHoldCatalogueRows) {
  ConfigManager::DeleteInstance();
  const NewsList first = EligibleNews();
  // Fatal on a mismatch, since the indexing of rows 0 and 3 below needs four elements.
  ASSERT_EQ(first.size(), 4);
  // The elements are pointers, so this compares row addresses: a second call must return the same
  // rows, not equal copies.
  EXPECT_EQ(first, EligibleNews());
  EXPECT_EQ(first[0], &NewsCatalogue[0]);
  EXPECT_EQ(first[3], &NewsCatalogue[3]);
  ConfigManager::DeleteInstance();
}

}  // namespace
