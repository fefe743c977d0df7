#include <gtest/gtest.h>

#include "gui/capture/sharing-types.h"

TEST(SharingTypes, PlaceholderBuilds) { EXPECT_EQ(GrabModeName(GrabMode::kNone), "None"); }
