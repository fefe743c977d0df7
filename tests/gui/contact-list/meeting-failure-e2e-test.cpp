// A meeting that the server cannot create (it answers 404), end to end: velnor-gui signed in
// against both stand-ins, a contact called from its row and a meeting asked for with one click.
// The user is told each time; the row does not go on saying that an invitation was sent.

#include <string>

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <QRect>

#include "support/core-standin.h"
#include "support/gui-programs.h"
#include "support/json.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

using namespace std::chrono_literals;

namespace {

using testsupport::CoreControl;
using testsupport::WaitFor;

// The presence dot of an available contact.
const QColor kAvailable(74, 222, 128);

// A main window's part below its header (51 px), whose avatar shows the user's own presence.
QRect BelowHeader(const QRect& window) {
  return window.adjusted(0, 51, 0, 0);
}

class MeetingFailureEndToEnd : public testsupport::GuiProgramsTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start({.exportDisplay = true}));
    record_ = testsupport::Dirs().root + "/core-commands.jsonl";
  }

  QRect Find(const QColor& colour, const QRect& area) const {
    const QImage shot = Screen();
    QRect found;
    if (shot.isNull()) return found;
    for (int y = std::max(0, area.top()); y <= std::min(shot.height() - 1, area.bottom()); ++y) {
      for (int x = std::max(0, area.left()); x <= std::min(shot.width() - 1, area.right()); ++x) {
        if (shot.pixelColor(x, y) == colour) found |= QRect(x, y, 1, 1);
      }
    }
    return found;
  }

  bool Point(const QPoint& at, const char* then = "") const {
    return Xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " + then);
  }

  // The visible window named exactly `title`; empty when there is none.
  std::string WindowNamed(const std::string& title) const {
    const std::string ids =
        display_.Run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    return ids.substr(0, ids.find('\n'));
  }

  // The count of "could not create" lines seen so far, and a wait for one more.
  bool WaitForAnotherFailure(size_t before) const {
    return WaitFor(
        [&] { return CountLog("Application: could not create the instant meeting, error") > before; },
        30s, 100ms);
  }
};

TEST_F(MeetingFailureEndToEnd, TheUserIsToldAndTheRowComesBack) {
  coreArgs_ = {"--config-set", R"(onboarding/seen=["add_contact","instant_meeting",)"
                               R"("schedule_meeting","contact_call","contact_chat"])"};
  Json::Value notFound(Json::arrayValue);
  notFound.append(testsupport::ServerRule("POST", "/api/meeting/instant", 404));
  notFound.append(testsupport::ServerRule("POST", "/account/meeting/instant", 404));
  StartSignedInDemo(notFound);
  Json::Value list = testsupport::CoreCommand("contact_list");
  list["contacts"].append(testsupport::Parse(R"({"contact_status":"Added","email":"ada@x.io",
      "uid":"u-ada@x.io","username":"Ada Lovelace","online":true,"user_status":"Available"})"));
  ASSERT_EQ(CoreControl(list)["status"], "ok");
  ASSERT_TRUE(WaitForLog("ContactListWidget: slot 0 shows ada@x.io"));
  const QRect window = Geometry(MainWindowId());
  QRect dot;
  ASSERT_TRUE(WaitFor([&] { return (dot = Find(kAvailable, BelowHeader(window))).width() >= 6; },
                      30s, 100ms));
  // Ada's row without the pointer over it, as it stands before the call.
  const QRect row(window.left() + 1, dot.center().y() - 22, window.width() - 2, 44);
  const QPoint away(window.center().x(), window.bottom() - 30);
  ASSERT_TRUE(Point(away));
  QImage before;
  ASSERT_TRUE(WaitFor([&] { return !(before = Screen()).isNull(); }, 30s, 100ms));
  before = before.copy(row);

  // The row's call button: no meeting for Ada to join.
  const size_t failures = CountLog("Application: could not create the instant meeting, error");
  ASSERT_TRUE(Point(QPoint(window.center().x(), dot.center().y())));
  ASSERT_TRUE(Point(QPoint(window.right() - 99, dot.center().y() - 14), "click 1"));
  ASSERT_TRUE(WaitForAnotherFailure(failures)) << "the server was not asked for a meeting";
  std::string box;
  ASSERT_TRUE(WaitFor([&] { return !(box = WindowNamed("Invite contact")).empty(); }, 30s, 100ms))
      << "the user was not told\n" << display_.Run("wmctrl -lGp");
  testsupport::SaveScreenshot(Screen(), "meeting-failure-e2e-invite-box");
  ASSERT_TRUE(Xdo("windowactivate --sync " + box));
  ASSERT_TRUE(Xdo("key Return"));
  ASSERT_TRUE(WaitFor([&] { return WindowNamed("Invite contact").empty(); }, 30s, 100ms));
  for (const Json::Value& action : Commands("contact_message")) {
    EXPECT_NE(action["data"]["action"], "invite_contact") << "an invitation left without a meeting";
  }
  // Back as it was: no "Invite sent" on it.
  ASSERT_TRUE(Point(away));
  QImage after;
  const bool back = WaitFor([&] {
    after = Screen();
    return !after.isNull() && after.copy(row) == before;
  }, 30s, 200ms);
  testsupport::SaveScreenshot(after, "meeting-failure-e2e-row-after");
  EXPECT_TRUE(back) << "the row still shows something it did not show before the call";

  // The one-click meeting button, left of the schedule button above the list.
  const size_t again = CountLog("Application: could not create the instant meeting, error");
  ASSERT_TRUE(Point(QPoint(window.right() - 110, dot.center().y() - 57), "click 1"));
  ASSERT_TRUE(WaitForAnotherFailure(again)) << "the server was not asked for a meeting";
  ASSERT_TRUE(WaitFor([&] { return !GuiWindowsOfSize(QSize(356, 171)).empty(); }, 30s, 100ms))
      << "no notice of the failure\n" << display_.Run("wmctrl -lGp");
  testsupport::SaveScreenshot(Screen(), "meeting-failure-e2e-instant-notice");
}

}  // namespace
