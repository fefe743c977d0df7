/*
 * Checks UpdaterManager::CompareVersions against a table, one test per row, covering number order,
 * suffixes and malformed input.
 */
#include <gtest/gtest.h>

#include "updater/updater-manager.h"

namespace {

struct VersionCase {
  const char* current;
  const char* recorded;
  // By the table, 1 means that current is older, 2 that both are equal, 3 that it is newer, and 0
  // that they cannot be ordered.
  int expected;
};

class CompareVersionsTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(CompareVersionsTest, OrdersCurrentAgainstRecorded) {
  const VersionCase& c = GetParam();
  EXPECT_EQ(UpdaterManager::CompareVersions(c.current, c.recorded), c.expected)
      << c.current << " vs " << c.recorded;
}

// Missing parts count as zero, so "3.7" equals "3.7.0", and parts compare as numbers, so 3.9 is
// older than 3.10. Two different suffixes give 0, as does a part above 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Table, CompareVersionsTest,
    ::testing::Values(VersionCase{"3.7.1", "3.7.2", 1}, VersionCase{"3.7.2", "3.7.2", 2},
                      VersionCase{"3.7", "3.7.0", 2}, VersionCase{"3.9", "3.10", 1},
                      VersionCase{"3.7.2-beta", "3.7.2", 1}, VersionCase{"3.7.2", "3.7.2-beta", 3},
                      VersionCase{"3.7.2-a", "3.7.2-b", 0}, VersionCase{"3.x", "3.7", 0},
                      // The second part is never converted once the first differs.
                      VersionCase{"2.x", "3.0", 1}, VersionCase{"3..2", "3.0.2", 0},
                      VersionCase{"", "1.0", 1}, VersionCase{"3.7.2b", "3.7.3", 1},
                      VersionCase{"99999999999", "1", 0}, VersionCase{"3.8", "3.7.9", 3},
                      // An empty suffix is no suffix; leading blanks and a sign are accepted.
                      VersionCase{"3.7.2-", "3.7.2", 2}, VersionCase{" +3.7", "3.7", 2},
                      VersionCase{"-", "0", 2}, VersionCase{"2147483647", "2147483648", 0}));

}  // namespace
