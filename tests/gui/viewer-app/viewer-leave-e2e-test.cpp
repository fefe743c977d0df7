// velnor-gui started by the core stand-in, signed in, joins the host's screen; the user's click on
// "End" in the viewer's bar leaves the session, and the main window shows the call over at once:
// no timer, no "Session" link, the presence dot as it was before the call, whether or not the
// session ever reports its end.

#include <string>
#include <thread>
#include <vector>

#include "viewer-e2e-fixture.h"

namespace {

using namespace viewere2e;

VELNOR_CHILD(viewer_leave_e2e_portal) {
  return testsupport::ServeSettingsPortal(args);
}

// The 420 x 600 px main window: the presence header with the avatar (its dot at the bottom
// right), then the panel selector under it, with the call's timer and the tab link.
constexpr QRect kAvatar(20, 5, 40, 40);
constexpr QRect kSelector(0, 51, 420, 48);
// The menu's cog at the header's right: the same in and out of a call.
constexpr QRect kCog(375, 10, 30, 30);

class ViewerLeaveEndToEnd : public ViewerEndToEndTest {
 protected:
  const char* PortalRole() const override { return "viewer_leave_e2e_portal"; }
  std::string Name() const override { return "viewer-leave-e2e"; }

  // The main window brought to the front, as the screen shows it.
  QImage MainWindow() const {
    if (!ActivateMainWindow()) return {};
    const std::string id = MainWindowId();
    if (id.empty()) return {};
    const QRect area = Geometry(id);
    const QImage screen = Screen();
    return screen.isNull() ? QImage() : screen.copy(area);
  }
  // The parts of the main window that hold still, and its cog. The selector is left out: the
  // call's timer there ticks every second, and on a loaded machine two looks may lie a second
  // apart.
  static bool SameParts(const QImage& a, const QImage& b) {
    for (const QRect& part : {kAvatar, kCog}) {
      if (a.copy(part) != b.copy(part)) return false;
    }
    return true;
  }
  // The main window once those parts stay the same between two looks (the search field's caret
  // blinks), the pointer out of its way; with `before`, once its cog shows as there (no other
  // window over it). Null when it does not settle.
  QImage SettledMainWindow(const QImage& before = QImage()) const {
    QImage last, now;
    const bool settled = testsupport::WaitFor(
        [&] {
          Xdo("mousemove 1900 1070");
          now = MainWindow();
          const bool same = !now.isNull() && !last.isNull() && SameParts(now, last) &&
                            (before.isNull() || now.copy(kCog) == before.copy(kCog));
          last = now;
          return same;
        },
        60s, 300ms);
    return settled ? now : QImage();
  }
  // The bar's red "End" button within `area` of `picture`: the red that fills a square of 7 px
  // (the muted microphone's red lines are thinner), short of its last 6 px rows and columns.
  static QRect EndButton(const QImage& picture, const QRect& area) {
    const auto red = [&](int x, int y) {
      const QColor c = picture.pixelColor(x, y);
      return std::abs(c.red() - 0xdc) < 8 && std::abs(c.green() - 0x26) < 8 &&
             std::abs(c.blue() - 0x26) < 8;
    };
    QRect found;
    const QRect inside = area.intersected(picture.rect().adjusted(0, 0, -6, -6));
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
      for (int x = inside.left(); x <= inside.right(); ++x) {
        if (red(x, y) && red(x + 6, y) && red(x, y + 6) && red(x + 6, y + 6)) {
          found |= QRect(x, y, 1, 1);
        }
      }
    }
    return found;
  }
  // Pixels of `area` near `colour`.
  static int PixelsNear(const QImage& picture, const QRect& area, const QColor& colour) {
    int count = 0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
      for (int x = inside.left(); x <= inside.right(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        count += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                     std::abs(c.blue() - colour.blue()) <
                 40;
      }
    }
    return count;
  }
  // The accent of the call's timer and of the "Session" link.
  QColor Accent() const { return Dark() ? QColor(0x7f, 0x5b, 0xe8) : QColor(0x78, 0x48, 0xdf); }
  // The in-call presence dot.
  static QColor InCallDot() { return QColor(0xef, 0x44, 0x44); }
};

TEST_P(ViewerLeaveEndToEnd, EndOnTheBarEndsTheCallInTheMainWindow) {
  // The one-time tips would stand over the bar and the main window, and the rating page would
  // take the main window's place after the call (it has cases of its own).
  coreArgs_ = {"--config-set",
               R"(onboarding/seen=["swap_presenter","guest_share","host_share",)"
               R"("guest_interaction_mode","video_quality","contact_call","contact_chat",)"
               R"("instant_meeting","add_contact","schedule_meeting"])",
               "--config-set", "rating/enabled=false",
               // A window the main window can come over.
               "--config-set", "native_client/start_as_fullscreen=false"};
  std::vector<Json::Value> result;
  SessionEventEncoder encoder([&](const Json::Value& event) { result.push_back(event); });
  encoder.JoinResult(0, Json::Value(Json::objectValue));
  ASSERT_NO_FATAL_FAILURE(StartSignedInDemo(Json::Value(Json::arrayValue),
                                            ScriptLine(result.front(), "session:join")));
  ASSERT_TRUE(WaitForLog("SessionTabWidget: initialization of session tab"));
  const QImage before = SettledMainWindow();
  ASSERT_FALSE(before.isNull());
  Keep(before, "before");

  ASSERT_EQ(testsupport::CoreSendToGui(Parse(R"({"type":"join_user_by_native_client","data":{
                "data":{"type":"contact","sender_uid":"u-ann","sender_email":"ann@example.org",
                        "sender_username":"Ann","token":"t-1"},"ice_servers":[]}})"))["status"],
            "ok");
  ASSERT_TRUE(WaitForLog("StatusProfileWidget: in call state none to in call state native client"));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const Json::Value& line : testsupport::CoreRecordLines("script", record_)) {
          if (line["delivered"].asBool()) return true;
        }
        return false;
      },
      90s, 50ms));
  RegisterScreen(1, "", 1280, 720);
  if (HasFatalFailure()) return;
  Event([](SessionEventEncoder& e) {
    e.RendererShowShareAudioOnlyTexture(false);
    e.RendererSetFrameUpdateEnabled(true);
  });
  if (HasFatalFailure()) return;
  Session("init", R"({"status":"ok","privileges":"user","session_token":"me","username":"Me",
                      "session_id":"s-e2e","headers":{"VELNOR_CAPABILITIES":"mesh"}})");
  Session("connected", "{}");
  std::string viewer;
  ASSERT_TRUE(WaitWindowNamed("Ann.s screen.*", &viewer));

  // In the call the main window shows it: the dot, the timer and the "Session" link.
  const QImage during = SettledMainWindow(before);
  ASSERT_FALSE(during.isNull()) << "the main window did not come up";
  Keep(during, "during");
  ASSERT_EQ(during.copy(kCog), before.copy(kCog)) << "not the main window";
  ASSERT_GT(PixelsNear(during, kSelector, Accent()), 50) << "no timer or link in the selector";
  ASSERT_GT(PixelsNear(during, kAvatar, InCallDot()), 10) << "no in-call dot";

  // The user's click on "End" in the bar over the host's picture.
  ASSERT_TRUE(Xdo("windowactivate --sync " + viewer));
  QRect end;
  QImage shown;
  const bool found = testsupport::WaitFor(
      [&] {
        shown = Screen();
        if (shown.isNull()) return false;
        end = EndButton(shown, Geometry(viewer));
        return end.width() >= 40 && end.width() <= 70 && end.height() >= 20 &&
               end.height() <= 30;
      },
      60s, 200ms);
  Keep(shown, "viewer");
  ASSERT_TRUE(found) << "no End button in the viewer's bar";
  ASSERT_TRUE(Click(end.center().x(), end.center().y()));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        bool goodbye = false;
        for (const Json::Value& message : testsupport::CoreCommands("contact_message", record_)) {
          goodbye = goodbye || message["data"]["action"] == "session_end";
        }
        return goodbye && !SessionCommandsNamed("quit").empty() &&
               !testsupport::CoreCommands("native_client_closure", record_).empty();
      },
      60s, 100ms))
      << "End did not leave the session";
  ASSERT_TRUE(testsupport::WaitFor([&] { return WindowsNamed("Ann.s screen.*").empty(); }, 60s,
                                   100ms));

  // The session never reports its end here: the main window shows the call over all the same.
  EXPECT_TRUE(WaitForLog("Application: in call status changed to in_call_state_none"));
  QImage after;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        Xdo("mousemove 1900 1070");
        after = MainWindow();
        return !after.isNull() && after.copy(kCog) == before.copy(kCog) &&
               PixelsNear(after, kSelector, Accent()) == 0 &&
               PixelsNear(after, kAvatar, InCallDot()) == 0;
      },
      60s, 500ms))
      << "the main window still shows the call";
  if (!after.isNull()) Keep(after, "after");
  // The core closes the viewer's connection as it leaves: its bars stop asking every 10 s for
  // the network quality of a session that is over.
  const size_t asked = SessionCommandsNamed("request_network_quality").size();
  EXPECT_GT(asked, 0u) << "the bar never asked for the network quality";
  std::this_thread::sleep_for(12s);
  EXPECT_EQ(SessionCommandsNamed("request_network_quality").size(), asked)
      << "the network quality is still asked for after the session";
}

INSTANTIATE_TEST_SUITE_P(Schemes, ViewerLeaveEndToEnd, ::testing::Values("light", "dark"));

}  // namespace
