// velnor-gui started by the core stand-in joins the host's screen: the viewer window shows the
// host's picture with the session bar over it, the session's messages reach the bar (the
// participants, the chat count, the recording), the bar's statistics and microphone menu act,
// and a second share opens a screen window whose docked bar resizes it.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>
#include <QRect>

#include "viewer-e2e-fixture.h"

namespace {

using namespace viewere2e;

VELNOR_CHILD(viewer_session_bar_e2e_portal) {
  return testsupport::ServeSettingsPortal(args);
}

class ViewerSessionBarEndToEnd : public ViewerEndToEndTest {
 protected:
  const char* PortalRole() const override { return "viewer_session_bar_e2e_portal"; }
  std::string Name() const override { return "viewer-session-bar-e2e"; }
  static bool HostOrBlack(const QColor& c) {
    const bool host = std::abs(c.red() - kHostRed) < 8 && std::abs(c.green() - kHostGreen) < 8 &&
                      std::abs(c.blue() - kHostBlue) < 8;
    return host || (c.red() < 4 && c.green() < 4 && c.blue() < 4);
  }
  // The bar over the window's top: neither the host's picture nor the black around it. Its top
  // is the first such row, its sides the ends of the run through its middle, its bottom where
  // its left edge ends (the callouts below it are not the bar).
  static QRect Bar(const QImage& picture, const QRect& window) {
    const QRect top = QRect(window.x() + 3, window.y() + 3, window.width() - 6, 120)
                          .intersected(picture.rect());
    int y0 = -1;
    for (int y = top.top(); y <= top.bottom() && y0 < 0; ++y) {
      for (int x = top.left(); x <= top.right(); ++x) {
        if (!HostOrBlack(picture.pixelColor(x, y))) {
          y0 = y;
          break;
        }
      }
    }
    if (y0 < 0) return {};
    const int middle = y0 + 20;
    int left = -1, right = -1;
    for (int x = top.left(); x <= top.right(); ++x) {
      if (HostOrBlack(picture.pixelColor(x, middle))) continue;
      if (left < 0) left = x;
      right = x;
    }
    if (left < 0) return {};
    int bottom = middle;
    while (bottom + 1 <= top.bottom() && !HostOrBlack(picture.pixelColor(left + 1, bottom + 1))) {
      ++bottom;
    }
    return QRect(QPoint(left, y0), QPoint(right, bottom));
  }
  // The bounding box of the pixels of `area` that differ between two pictures.
  static QRect Difference(const QImage& a, const QImage& b, const QRect& area) {
    QRect found;
    const QRect inside = area.intersected(a.rect()).intersected(b.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
      for (int x = inside.left(); x <= inside.right(); ++x) {
        if (a.pixel(x, y) != b.pixel(x, y)) found |= QRect(x, y, 1, 1);
      }
    }
    return found;
  }
  // The duration pill: the accent colour along the bar's middle.
  QRect Pill(const QImage& picture, const QRect& bar) const {
    const QColor accent = Dark() ? QColor(0x7f, 0x5b, 0xe8) : QColor(0x78, 0x48, 0xdf);
    QRect found;
    for (int y = bar.top(); y <= bar.bottom(); ++y) {
      for (int x = bar.left(); x <= bar.right(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        if (std::abs(c.red() - accent.red()) < 6 && std::abs(c.green() - accent.green()) < 6 &&
            std::abs(c.blue() - accent.blue()) < 6) {
          found |= QRect(x, y, 1, 1);
        }
      }
    }
    return found;
  }
  // The statistics' verdict dot of a good connection.
  int GoodPixels(const QImage& picture, const QRect& area) const {
    const QColor good = Dark() ? QColor(0x4a, 0xde, 0x80) : QColor(0x16, 0xa3, 0x4a);
    int count = 0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
      for (int x = inside.left(); x <= inside.right(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        if (std::abs(c.red() - good.red()) < 10 && std::abs(c.green() - good.green()) < 10 &&
            std::abs(c.blue() - good.blue()) < 10) {
          ++count;
        }
      }
    }
    return count;
  }
  // The visible windows of velnor-gui (menus included), and the first one not in `known`.
  std::vector<std::string> AllWindows() const {
    std::istringstream ids(display_.Run("xdotool search --all --onlyvisible --pid " +
                                        std::to_string(GuiPid()) + " --name ''"));
    std::vector<std::string> found;
    std::string id;
    while (ids >> id) found.push_back(id);
    return found;
  }
  bool WaitNewWindow(const std::vector<std::string>& known, std::string* id) const {
    return testsupport::WaitFor(
        [&] {
          for (const std::string& one : AllWindows()) {
            if (std::find(known.begin(), known.end(), one) == known.end()) {
              *id = one;
              return true;
            }
          }
          return false;
        },
        30s, 100ms);
  }
  // Pixels of the recording dot's red.
  static int DotPixels(const QImage& picture, const QRect& area) {
    int count = 0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
      for (int x = inside.left(); x <= inside.right(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        if (std::abs(c.red() - 0xe5) < 12 && std::abs(c.green() - 0x48) < 12 &&
            std::abs(c.blue() - 0x4d) < 12) {
          ++count;
        }
      }
    }
    return count;
  }
};

TEST_P(ViewerSessionBarEndToEnd, TheBarOverTheHostsPicture) {
  Join();
  if (HasFatalFailure()) return;
  RegisterScreen(1, "", 1280, 720);
  if (HasFatalFailure()) return;
  // The host shares video: the viewer window shows.
  {
    std::vector<Json::Value> events;
    SessionEventEncoder encoder([&](const Json::Value& event) { events.push_back(event); });
    encoder.RendererShowShareAudioOnlyTexture(false);
    // The view drops every frame until the core lets them through.
    encoder.RendererSetFrameUpdateEnabled(true);
    for (const Json::Value& event : events) {
      ASSERT_EQ(testsupport::CoreSendToGui(event)["status"], "ok");
    }
  }
  std::string viewer;
  ASSERT_TRUE(WaitWindowNamed("Ann.s screen.*", &viewer));
  Session("init", R"({"status":"ok","privileges":"user","session_token":"me","username":"Me",
                      "session_id":"s-e2e"})");
  Session("connected", "{}");
  ASSERT_TRUE(Xdo("windowactivate --sync " + viewer));
  // The host's picture fills the window, the bar over it.
  QImage shown;
  QRect window;
  QRect bar;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        // The main window may come up over the viewer, now or a little later: out of the way.
        const std::string mainWindow = MainWindowId();
        if (!mainWindow.empty()) Xdo("windowminimize --sync " + mainWindow);
        window = Geometry(viewer);
        shown = Screen();
        if (shown.isNull() || HostPixels(shown, window) <= 1000) return false;
        bar = Bar(shown, window);
        return bar.width() > 300 && bar.height() < 80;
      },
      60s, 200ms))
      << "no picture with the bar over it";
  Keep(shown, "viewer");
  if (HasFailure()) return;
  Keep(shown.copy(window), "viewer-window");
  // Where its controls sit (the bar's own layout, the same on every run).
  const QPoint badge = bar.topLeft() + QPoint(71, 24);
  const QPoint micCaret = bar.topLeft() + QPoint(135, 24);
  const QRect chat(bar.topLeft() + QPoint(335, 10), QSize(34, 28));

  // Two participants, then two messages of theirs with the chat closed.
  Session("userlist", R"({"list":[
      {"session_token":"0","username":"Ann","contact_email":"ann@example.org","privileges":"administrator"},
      {"session_token":"t1","username":"Bo","contact_email":"bo@example.org"},
      {"session_token":"t2","username":"Cy"}]})");
  Session("chat_message", R"({"session_token":"t1","message":"hello"})");
  Session("chat_message", R"({"session_token":"t2","message":"hi all"})");
  const QImage chatted = WaitChanged(shown, chat);
  ASSERT_NE(chatted.copy(chat), shown.copy(chat)) << "the chat button shows no unread chat";
  Keep(chatted.copy(window), "viewer-chat");

  // The recording: a red dot in the duration pill (the bar grows by it, so the whole band is
  // counted; the End button's edges are there before and after).
  const QRect band = bar.adjusted(-40, 0, 40, 0);
  const int dotBefore = DotPixels(chatted, band);
  Session("session_record", R"({"state":"started"})");
  QImage recording;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return DotPixels(recording = Screen(), band) > dotBefore + 4; }, 30s, 100ms));
  Keep(recording.copy(window), "viewer-recording");

  // The core measured a good link to the host; the quality badge opens its statistics.
  ASSERT_EQ(testsupport::CoreSendToGui(Parse(R"({"type":"link_metrics","links":[
                {"side":"guest","session_token":"0","sample":{"rtt_ms":20}}]})"))["status"],
            "ok");
  ASSERT_TRUE(Click(badge.x(), badge.y()));
  std::string statistics;
  ASSERT_TRUE(WaitWindowNamed("Statistics.*", &statistics));
  QImage measured;
  QRect dialog;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        dialog = Geometry(statistics);
        return GoodPixels(measured = Screen(), dialog) > 40;
      },
      30s, 100ms))
      << "the statistics do not show the good link";
  Keep(measured.copy(dialog), "statistics");
  display_.Run("wmctrl -i -c " + statistics);
  ASSERT_TRUE(testsupport::WaitFor([&] { return WindowsNamed("Statistics.*").empty(); }, 30s,
                                   100ms));

  // The microphone caret asks the core for its devices; its answer fills the menu.
  Control(R"({"type":"audio_devices","alsa_adm":true,
              "input":[{"guid":"0","name":"System"},{"guid":"mic-1","name":"USB Mic"}],
              "output":[{"guid":"0","name":"System"}]})");
  const std::vector<std::string> beforeMenu = AllWindows();
  ASSERT_TRUE(Click(micCaret.x(), micCaret.y()));
  ASSERT_TRUE(WaitForCommand("get_audio_devices"));
  std::string menu;
  ASSERT_TRUE(WaitNewWindow(beforeMenu, &menu));
  QImage listed;
  QRect menuRect;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        menuRect = Geometry(menu);
        listed = Screen();
        // Rows of its own: more than the header's height.
        return menuRect.height() > 100 && HostPixels(listed, menuRect) == 0;
      },
      30s, 100ms));
  Keep(listed.copy(menuRect), "microphone-menu");
  // A click on the bar beside the avatar closes it.
  ASSERT_TRUE(Click(bar.left() + 6, bar.top() + 24));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        const std::vector<std::string> now = AllWindows();
        return std::find(now.begin(), now.end(), menu) == now.end();
      },
      30s, 100ms));

  // A second share of the host opens a screen window with a bar of its own.
  RegisterScreen(3, "ann-screen-2", 640, 360);
  if (HasFatalFailure()) return;
  std::string second;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const std::string& id : WindowsNamed("Ann.s screen.*")) {
          if (id != viewer) second = id;
        }
        return !second.empty();
      },
      60s, 100ms));
  // Drawn where it was placed: the picture with the bar centred along its top (the viewer's
  // picture and bar may be seen there before).
  QImage secondShown;
  QRect secondWindow;
  QRect secondBar;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        secondWindow = Geometry(second);
        secondShown = Screen();
        if (HostPixels(secondShown, secondWindow) <= 1000) return false;
        secondBar = Bar(secondShown, secondWindow);
        return secondBar.width() > 300 && secondBar.height() < 80 &&
               secondBar.top() - secondWindow.top() < 12 &&
               std::abs(secondBar.center().x() - secondWindow.center().x()) < 4 &&
               Geometry(second) == secondWindow;
      },
      60s, 200ms))
      << "no bar in the screen window";
  Keep(secondShown.copy(secondWindow), "second-share");
  if (HasFailure()) return;

  // Its bar's menu: "Original size" shows the share's 640 x 360 as they are.
  const QPoint more = secondBar.topLeft() + QPoint(352, 24);
  const std::vector<std::string> beforeMore = AllWindows();
  ASSERT_TRUE(Click(more.x(), more.y()));
  std::string moreMenu;
  ASSERT_TRUE(WaitNewWindow(beforeMore, &moreMenu));
  QRect moreRect;
  QImage moreShown;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        moreRect = Geometry(moreMenu);
        moreShown = Screen();
        return moreRect.height() > 100 && HostPixels(moreShown, moreRect) == 0;
      },
      30s, 100ms));
  Keep(moreShown.copy(moreRect), "window-menu");
  // The third row, under "Show Ann's screen" and "Toggle fullscreen".
  ASSERT_TRUE(Click(moreRect.x() + 60, moreRect.y() + 79));
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return Geometry(second).size() == QSize(640, 360); }, 30s, 100ms))
      << Geometry(second).width() << "x" << Geometry(second).height();
  QImage original;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return HostPixels(original = Screen(), Geometry(second)) > 1000; }, 30s, 100ms));
  Keep(original.copy(Geometry(second)), "original-size");
}

INSTANTIATE_TEST_SUITE_P(Schemes, ViewerSessionBarEndToEnd, ::testing::Values("light", "dark"));

}  // namespace
