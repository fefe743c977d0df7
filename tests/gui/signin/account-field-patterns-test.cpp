/*
 * Feeds sample texts to the account field matchers and compares each verdict with the expected
 * one. Every test walks its own table, whose rows don't depend on each other. A failed check
 * prints the text that caused it, so a row can be added without touching the loops.
 */
#include "gui/app/account-field-patterns.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

struct Case {
  QString text;
  bool accepted;
};

TEST(AccountFieldPatterns, Email) {
  const Case cases[] = {
      {"ada@example.org", true},
      {"first.last+tag@mail.example-1.org", true},
      {"a!#$%&*+/=?^_`{|}~-@x_y.z", true},
      {QString::fromUtf8("o\u2019brien@example.org"), true},  // the typographic apostrophe
      {"o'brien@example.org", false},                          // the ASCII one
      {"ada lovelace@example.org", false},                     // a space before the "@"
      {" ada@example.org", false},
      {"ada@localhost", false},
      {"@example.org", false},
      {"ada@example.", false},
      {"ada@exa mple.org", false},
      {"ada@example.org\n", false},
      {QString::fromUtf8("ad\u00e9@example.org"), false},
      {"19@example.org", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesEmail(c.text), c.accepted) << c.text.toStdString();
}

TEST(AccountFieldPatterns, Password) {
  // Both length limits are tested from both sides: 5 and 65 characters fail, 6 and 64 pass. Spaces
  // alone pass, while a tab or a letter outside ASCII fails.
  const Case cases[] = {
      {QString(5, 'a'), false},
      {QString(6, 'a'), true},
      {QString(64, 'a'), true},
      {QString(65, 'a'), false},
      {"a1 !\"#", true},
      {"      ", true},
      {R"(\[]^`{|}~)", true},
      {QString::fromUtf8("p\u00e4ssword"), false},
      {"pass\tword", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPassword(c.text), c.accepted) << c.text.toStdString();
  }
}

TEST(AccountFieldPatterns, Name) {
  // 1 and 100 characters pass, 0 and 101 fail. A space may end a name but not begin it.
  const Case cases[] = {
      {"A", true},
      {QString(100, 'n'), true},
      {QString(101, 'n'), false},
      {" Ada", false},
      {"", false},
      {"Ada Lovelace ", true},
      {QString::fromUtf8("\u00c9mile"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesName(c.text), c.accepted) << c.text.toStdString();
}

}  // namespace
