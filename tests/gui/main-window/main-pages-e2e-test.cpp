// velnor-gui started by the core stand-in against the server stand-in: the signed-in window's
// pages as a user meets them.
#include <string>

#include <gtest/gtest.h>

#include "support/gui-programs.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace std::chrono_literals;

namespace {

class MainPagesEndToEnd : public testsupport::GuiProgramsTest {
 protected:
  // The number of colours in the top quarter of the main window as drawn now.
  int TopColours() const { return Colours(ShootMainWindow(), "north", 25); }
  // An "update_config_file" whose onboarding list holds `key`.
  bool SawSeenKey(const std::string& key) const {
    for (const Json::Value& update : Commands("update_config_file")) {
      for (const Json::Value& seen : update["config_file"]["onboarding"]["seen"]) {
        if (seen.isString() && seen.asString() == key) return true;
      }
    }
    return false;
  }
};

// The card greets a signed-in user; its close mark acknowledges the news for good: the core is
// told to keep "news_3.7.2" and the card goes.
TEST_F(MainPagesEndToEnd, TheWhatsNewCardShowsAfterSignInAndItsCloseMarkAcknowledgesTheNews) {
  StartSignedInDemo();
  ASSERT_TRUE(testsupport::WaitFor([&] { return TopColours() > 2; }, 30s, 200ms))
      << "no card at the top of the signed-in window";
  EXPECT_FALSE(SawSeenKey("news_3.7.2"));

  // The close mark sits at the right end of the card's header (the window is 420 px wide): 20 px
  // from the window's right edge, in the middle of the 12 px top margin and the 20 px header.
  const std::string window = MainWindowId();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(Xdo("mousemove --window " + window + " 390 22 click 1"));
  ASSERT_TRUE(testsupport::WaitFor([&] { return SawSeenKey("news_3.7.2"); }, 30s, 100ms))
      << "the acknowledgement did not reach the core";
  EXPECT_TRUE(testsupport::WaitFor([&] { return TopColours() == 1; }, 30s, 200ms))
      << "the card stayed";
}

}  // namespace
