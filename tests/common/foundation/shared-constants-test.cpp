#include "common/foundation/shared-constants.h"

#include <gtest/gtest.h>

// Defined in another source file of this test.
const std::set<std::string>* SharedConstantsPeerPrivateAppIds();

namespace {

TEST(SharedConstantsTest, OneObjectForTheWholeProgram) {
  EXPECT_EQ(SharedConstantsPeerPrivateAppIds(), &PrivateAppIds);
  PrivateAppIds.insert("/usr/bin/editor");
  EXPECT_EQ(SharedConstantsPeerPrivateAppIds()->count("/usr/bin/editor"), 1u);
  PrivateAppIds.clear();
}

TEST(SharedConstantsTest, StateStartsEmpty) {
  EXPECT_TRUE(PrivateAppIds.empty());
  EXPECT_TRUE(RevealedAppIds.empty());
  EXPECT_TRUE(AppIdByProcessCache.empty());
}

}  // namespace
