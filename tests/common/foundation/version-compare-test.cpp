#include "common/foundation/version-compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct VersionCase {
  std::string a;
  std::string b;
  bool comparable;
  int result;  // when comparable
};

const std::vector<VersionCase>& Cases() {
  static const std::vector<VersionCase> cases = {
      {"3.7.2", "3.7.10", true, -1},
      {"3.10", "3.9.9", true, 1},
      {"3.7", "3.7.0", true, 0},
      {"3.7.0.0", "3.7", true, 0},
      {"3.7.2", "3.7.2", true, 0},
      {"3.7.2-1", "3.7.2", true, 1},
      {"3.7.2-a", "3.7.2-b", true, -1},
      {"3.7.2-10", "3.7.2-9", true, -1},  // suffixes compare as text
      {"3.7.2-rc-2", "3.7.2-rc-10", true, 1},
      {"3.7.2-rc", "3.7.2-rc-1", true, -1},    // a suffix that starts the other is earlier
      {"3.7.2-", "3.7.2", true, 0},            // a trailing "-" adds no suffix
      {"3.7.2-\xc3\xa9", "3.7.2-z", true, 1},  // bytes compare unsigned
      {"3.07", "3.7", true, 0},                // equal as numbers
      {"3.07.1", "3.7.2", true, -1},           // ... so the next piece decides
      {"3.07", "3.7-1", true, -1},             // ... or the suffix
      {"03", "3.0.0", true, 0},
      {"3.7.2", "4", true, -1},
      {"10.0", "9.99", true, 1},
      {"3.7.2a", "3.7.3", true, -1},  // reading stops at the first non-digit
      {"3.7.2a", "3.7.2b", true, 0},  // both read as 2
      {"3. 8", "3.7", true, 1},       // leading spaces are skipped
      {"3.+8", "3.7", true, 1},
      {"2147483647", "2147483646", true, 1},
      {"3.x", "3.1", false, 0},
      {"3.x", "3.x", true, 0},  // equal text is never read as a number
      {"3.1", "3..1", false, 0},
      {"2147483648", "1", false, 0},  // out of range
      {"", "3.7", false, 0},
      {"3.7", "", false, 0},
  };
  return cases;
}

TEST(VersionCompareTest, OrdersVersionTexts) {
  for (const VersionCase& c : Cases()) {
    int result = 42;
    EXPECT_EQ(CompareVersions(c.a, c.b, &result), c.comparable) << c.a << " vs " << c.b;
    EXPECT_EQ(result, c.comparable ? c.result : 42) << c.a << " vs " << c.b;
  }
}

TEST(VersionCompareTest, IsAntisymmetricOverEveryPair) {
  std::vector<std::string> versions;
  for (const VersionCase& c : Cases()) {
    versions.push_back(c.a);
    versions.push_back(c.b);
  }
  for (const std::string& a : versions) {
    for (const std::string& b : versions) {
      int forward = 42;
      int backward = 42;
      const bool ok = CompareVersions(a, b, &forward);
      ASSERT_EQ(CompareVersions(b, a, &backward), ok) << a << " vs " << b;
      if (!ok) continue;
      EXPECT_EQ(forward, -backward) << a << " vs " << b;
      if (a == b) {
        EXPECT_EQ(forward, 0) << a;
      }
    }
  }
}

TEST(VersionCompareTest, NeedsAPlaceForTheResult) {
  EXPECT_FALSE(CompareVersions("3.7.2", "3.7.1", nullptr));
}

}  // namespace
