// velnor-gui started by the core stand-in joins the host's screen: the viewer window shows the
// host's picture with the session bar over it, the session's messages reach the bar (the
// participants, the chat count, the recording), the bar's user list shows each participant with
// his role and drops one who leaves, the bar's statistics and microphone menu act, and a second
// share opens a screen window whose docked bar resizes it.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>

#include "gui/toolkit/font-manager.h"
#include "viewer-e2e-fixture.h"

namespace {

using namespace viewere2e;

VELNOR_CHILD(viewer_session_bar_e2e_portal) {
  return testsupport::ServeSettingsPortal(args);
}

// A text as the interface draws it: its ink (alpha), cut to the ink's bounding box.
QImage Glyphs(const QString& text, const QFont& font) {
  const QFontMetrics metrics(font);
  const QRect bounds = metrics.boundingRect(text).adjusted(-4, -4, 4, 4);
  QImage drawn(bounds.size(), QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::transparent);
  {
    QPainter painter(&drawn);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(-bounds.left(), -bounds.top(), text);
  }
  QRect ink;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x)
      if (qAlpha(drawn.pixel(x, y)) > 0) ink |= QRect(x, y, 1, 1);
  return drawn.copy(ink);
}

// Where a text shows on the screen: the text's ink (alpha) against the screen's contrast with
// the background (the grey difference) at each place of a search area, scored by their
// correlation (1 for the same shape whatever the colours, near 0 for another).
class Ink {
 public:
  Ink(const QImage& screen, const QRect& area, const QColor& background)
      : area_(area.intersected(screen.rect())),
        contrast_(area_.width() * area_.height()),
        sums_((area_.width() + 1) * (area_.height() + 1), 0),
        squares_(sums_.size(), 0) {
    const int ground = qGray(background.rgb());
    const int stride = area_.width() + 1;
    for (int y = 0; y < area_.height(); ++y) {
      for (int x = 0; x < area_.width(); ++x) {
        const double c = std::abs(qGray(screen.pixel(area_.x() + x, area_.y() + y)) - ground);
        contrast_[y * area_.width() + x] = c;
        const int at = (y + 1) * stride + x + 1;
        sums_[at] = c + sums_[at - stride] + sums_[at - 1] - sums_[at - stride - 1];
        squares_[at] = c * c + squares_[at - stride] + squares_[at - 1] - squares_[at - stride - 1];
      }
    }
  }
  struct Match {
    double score = 0;
    QPoint at;  // the text's top left on the screen
  };
  // The best place of `glyphs` with its top left inside `where` (screen coordinates).
  Match Best(const QImage& glyphs, const QRect& where) const {
    const int w = glyphs.width(), h = glyphs.height(), n = w * h;
    std::vector<double> centred(n);
    double mean = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) mean += centred[y * w + x] = qAlpha(glyphs.pixel(x, y));
    mean /= n;
    double norm = 0;
    for (double& v : centred) {
      v -= mean;
      norm += v * v;
    }
    Match best;
    const QRect starts = where.translated(-area_.topLeft())
                             .intersected(QRect(0, 0, area_.width() - w + 1, area_.height() - h + 1));
    for (int y = starts.top(); y <= starts.bottom(); ++y) {
      for (int x = starts.left(); x <= starts.right(); ++x) {
        const double sum = Sum(sums_, x, y, w, h);
        const double spread = Sum(squares_, x, y, w, h) - sum * sum / n;
        if (spread <= 0 || norm <= 0) continue;
        double product = 0;
        for (int gy = 0; gy < h; ++gy) {
          const double* row = &contrast_[(y + gy) * area_.width() + x];
          const double* mine = &centred[gy * w];
          for (int gx = 0; gx < w; ++gx) product += mine[gx] * row[gx];
        }
        const double score = product / std::sqrt(norm * spread);
        if (score > best.score) best = {score, area_.topLeft() + QPoint(x, y)};
      }
    }
    return best;
  }

 private:
  double Sum(const std::vector<double>& table, int x, int y, int w, int h) const {
    const int stride = area_.width() + 1;
    return table[(y + h) * stride + x + w] - table[y * stride + x + w] -
           table[(y + h) * stride + x] + table[y * stride + x];
  }
  QRect area_;
  std::vector<double> contrast_;
  std::vector<double> sums_;
  std::vector<double> squares_;
};

struct ShownParticipant {
  const char* name;
  const char* role;
  bool local;
};

class ViewerSessionBarEndToEnd : public ViewerEndToEndTest {
 protected:
  void SetUp() override {
    ViewerEndToEndTest::SetUp();
    // Texts are drawn here as the interface draws them.
    ASSERT_NE(testsupport::OffscreenApp(), nullptr);
  }
  // Each participant's row in the main window's list at `list`, in this order, his name over his
  // role; the places of the names (empty when one is not found).
  static std::vector<QPoint> Rows(const QImage& screen, const QRect& list,
                                  const std::vector<ShownParticipant>& expected, std::string* why) {
    static const char* const kRoles[] = {"Administrator", "Moderator", "User", "Spectator"};
    const Ink ink(screen, list, screen.pixelColor(list.bottomLeft() + QPoint(4, -4)));
    std::vector<QPoint> found;
    int below = list.top();
    for (const ShownParticipant& one : expected) {
      const QString name = QString::fromUtf8(one.name);
      const QFont nameFont =
          one.local ? FontManager::BoldFont(14) : FontManager::RegularFont(14);
      // The names sit right of the avatars, one row under the other.
      const Ink::Match at =
          ink.Best(Glyphs(name, nameFont), QRect(list.left(), below, 100, 80));
      if (at.score < 0.8) {
        *why = std::string(one.name) + " not found (" + std::to_string(at.score) + ")";
        return {};
      }
      // The role under the name, in its column; better than any other role there.
      const QRect under(at.at.x() - 4, at.at.y() + 10, 9, 25);
      const Ink::Match role = ink.Best(Glyphs(one.role, FontManager::RegularFont(13)), under);
      for (const char* other : kRoles) {
        if (std::string(other) == one.role) continue;
        const double score = ink.Best(Glyphs(other, FontManager::RegularFont(13)), under).score;
        if (score >= role.score) {
          *why = std::string(one.name) + " shows " + other + " rather than " + one.role;
          return {};
        }
      }
      if (role.score < 0.8) {
        *why = std::string(one.name) + "'s role " + one.role + " not found (" +
               std::to_string(role.score) + ")";
        return {};
      }
      found.push_back(at.at);
      below = role.at.y() + 10;
    }
    return found;
  }
  // Rows of the check boxes' column of a menu drawn at `area` that hold a run of 10 pixels or
  // more plainly unlike the menu's ground: the boxes' top and bottom edges.
  static int BoxEdges(const QImage& screen, const QRect& area) {
    const int ground = qGray(screen.pixel(area.left() + 3, area.top() + 3));
    int edges = 0;
    for (int y = area.top() + 2; y < area.bottom() - 1; ++y) {
      int run = 0, longest = 0;
      for (int x = area.left() + 2; x < area.left() + 28; ++x) {
        run = std::abs(qGray(screen.pixel(x, y)) - ground) > 30 ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      edges += longest >= 10;
    }
    return edges;
  }
  // The separators of a menu drawn in `area`: rows of one colour, not the menu's own.
  static std::vector<int> Separators(const QImage& screen, const QRect& area) {
    std::vector<int> found;
    const QColor ground = screen.pixelColor(area.topLeft() + QPoint(3, 3));
    for (int y = area.top() + 2; y < area.bottom() - 1; ++y) {
      const QRgb line = screen.pixel(area.left() + 30, y);
      if (line == ground.rgb()) continue;
      bool even = true;
      for (int x = area.left() + 30; x < area.right() - 60 && even; ++x) {
        even = screen.pixel(x, y) == line;
      }
      if (even && (found.empty() || found.back() < y - 2)) found.push_back(y);
    }
    return found;
  }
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
  std::vector<std::string> AllWindows() const { return display_.VisibleWindows(GuiPid(), ".*"); }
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
  // Joined, the host shares video: the viewer window (`viewer`, at `window`) shows the host's
  // picture with the bar (at `bar`) over it, as `shown` on the screen.
  void JoinAndShowViewer(std::string* viewer, QRect& window, QRect& bar, QImage& shown) {
    // The bars' one-time tips would stand over the menus and the list, and a tip's window shown
    // as a menu opens would be taken for it (they have cases of their own).
    coreArgs_ = {"--config-set", R"(onboarding/seen=["swap_presenter","guest_share","host_share",)"
                                 R"("guest_interaction_mode","video_quality"])"};
    Join();
    if (HasFatalFailure()) return;
    RegisterScreen(1, "", 1280, 720);
    if (HasFatalFailure()) return;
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
    ASSERT_TRUE(WaitWindowNamed("Ann.s screen.*", viewer));
    Session("init", R"({"status":"ok","privileges":"user","session_token":"me","username":"Me",
                        "session_id":"s-e2e"})");
    Session("connected", "{}");
    ASSERT_TRUE(Xdo("windowactivate --sync " + *viewer));
    // The host's picture fills the window, the bar over it.
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
          // The main window may come up over the viewer, now or a little later: out of the way.
          const std::string mainWindow = MainWindowId();
          if (!mainWindow.empty()) Xdo("windowminimize --sync " + mainWindow);
          window = Geometry(*viewer);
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
  }
};

TEST_P(ViewerSessionBarEndToEnd, TheBarOverTheHostsPicture) {
  std::string viewer;
  QRect window, bar;
  QImage shown;
  JoinAndShowViewer(&viewer, window, bar, shown);
  if (HasFailure()) return;
  // Where its controls sit (the bar's own layout, the same on every run).
  const QPoint badge = bar.topLeft() + QPoint(71, 24);
  const QPoint micCaret = bar.topLeft() + QPoint(135, 24);
  const QRect chat(bar.topLeft() + QPoint(335, 10), QSize(34, 28));

  // The participants: the host, the local user and three others, one named beyond ASCII.
  Session("userlist", R"({"list":[
      {"session_token":"0","username":"Ann","contact_email":"ann@example.org","privileges":"administrator"},
      {"session_token":"me","username":"Me","privileges":"user"},
      {"session_token":"t1","username":"Zoë Ünal","contact_email":"zoe@example.org","privileges":"super_user"},
      {"session_token":"t2","username":"Bo","contact_email":"bo@example.org","privileges":"user"},
      {"session_token":"t3","username":"Cy","privileges":"spectator"}]})");

  // Two messages of the participants with the chat closed.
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
  // The empty box of "[mic-1] USB Mic" shows in either scheme: its top and bottom edges are
  // runs unlike the menu's ground along the boxes' column.
  EXPECT_GE(BoxEdges(listed, menuRect), 2);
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

// The bar's user list: each participant with his role, the host first; one who leaves goes.
// Its list shows in the main window's session tab, a signed-in user's.
TEST_P(ViewerSessionBarEndToEnd, TheUserListShowsEachParticipantWithHisRole) {
  signedIn_ = true;
  std::string viewer;
  QRect window, bar;
  QImage shown;
  JoinAndShowViewer(&viewer, window, bar, shown);
  if (HasFailure()) return;
  // The participants: the host, the local user and three others, one named beyond ASCII.
  Session("userlist", R"({"list":[
      {"session_token":"0","username":"Ann","contact_email":"ann@example.org","privileges":"administrator"},
      {"session_token":"me","username":"Me","privileges":"user"},
      {"session_token":"t1","username":"Zoë Ünal","contact_email":"zoe@example.org","privileges":"super_user"},
      {"session_token":"t2","username":"Bo","contact_email":"bo@example.org","privileges":"user"},
      {"session_token":"t3","username":"Cy","privileges":"spectator"}]})");

  // The bar's "User list" (under its More menu's second separator) shows them in the main window:
  // the host first, then by role, each with his role.
  const QPoint moreButton = bar.topLeft() + QPoint(390, 24);
  const std::vector<std::string> beforeBarMenu = AllWindows();
  ASSERT_TRUE(Click(moreButton.x(), moreButton.y()));
  // The new window drawn as the menu: its own rows and separators.
  QRect barMenuRect;
  QImage barMenuShown;
  std::vector<int> separators;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const std::string& id : AllWindows()) {
          if (std::find(beforeBarMenu.begin(), beforeBarMenu.end(), id) != beforeBarMenu.end())
            continue;
          barMenuRect = Geometry(id);
          barMenuShown = Screen();
          separators = Separators(barMenuShown, barMenuRect);
          if (barMenuRect.height() > 100 && HostPixels(barMenuShown, barMenuRect) == 0 &&
              separators.size() >= 2)
            return true;
        }
        return false;
      },
      30s, 100ms));
  Keep(barMenuShown.copy(barMenuRect), "more-menu");
  ASSERT_TRUE(Click(barMenuRect.x() + 60, separators[1] + 12));
  const std::vector<ShownParticipant> five = {{"Ann", "Administrator", false},
                                         {"Zoë Ünal", "Moderator", false},
                                         {"Bo", "User", false},
                                         {"Me", "User", true},
                                         {"Cy", "Spectator", false}};
  std::string mainId;
  QRect mainRect;
  QImage shownList;
  std::string why;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        mainId = MainWindowId();
        if (mainId.empty()) return false;
        mainRect = Geometry(mainId);
        shownList = Screen();
        return !shownList.isNull() &&
               Rows(shownList, mainRect.adjusted(0, 140, 0, 0), five, &why).size() == 5;
      },
      30s, 300ms))
      << why;
  Keep(shownList, "user-list");
  if (HasFailure()) return;

  // Cy leaves: his row goes, the others stay.
  Session("disconnection", R"({"session_token":"t3"})");
  const std::vector<ShownParticipant> four(five.begin(), five.begin() + 4);
  QImage left;
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        left = Screen();
        if (left.isNull() || Rows(left, mainRect.adjusted(0, 140, 0, 0), four, &why).size() != 4)
          return false;
        return Rows(left, mainRect.adjusted(0, 140, 0, 0), five, &why).empty();
      },
      30s, 300ms))
      << why;
  Keep(left, "user-left");
}

// The bar's microphone and camera buttons: a click is the user's choice, which the core passes on
// to the viewer's media engine; the button then shows it (the microphone joins muted, drawn red;
// the camera joins on).
TEST_P(ViewerSessionBarEndToEnd, TheMicrophoneAndCameraButtonsShowTheUsersChoice) {
  std::string viewer;
  QRect window, bar;
  QImage shown;
  JoinAndShowViewer(&viewer, window, bar, shown);
  if (HasFailure()) return;
  const QRect mic(bar.topLeft() + QPoint(98, 12), QSize(26, 24));
  const QRect camera(bar.topLeft() + QPoint(152, 12), QSize(26, 24));
  const auto red = [](const QImage& picture, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        count += c.red() > c.green() + 70 && c.red() > c.blue() + 70;
      }
    }
    return count;
  };
  ASSERT_GT(red(shown, mic), 10) << "the microphone does not join muted";
  ASSERT_LT(red(shown, camera), 5) << "the camera does not join on";
  const struct {
    const char* what;
    QRect button;
    const char* command;
    bool redAfter;
  } cases[] = {
      {"microphone", mic, "set_audio_input_muted", false},
      {"camera", camera, "set_webcam_muted", true},
  };
  for (const auto& one : cases) {
    const size_t sent = Commands(one.command).size();
    ASSERT_TRUE(Click(one.button.center().x(), one.button.center().y())) << one.what;
    ASSERT_TRUE(WaitForCommand(one.command, sent + 1)) << one.what;
    // Away from the bar, so the button is drawn without its hover.
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(window.center().x()) + " " +
                    std::to_string(window.center().y())));
    QImage after;
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
          const int now = red(after = Screen(), one.button);
          return one.redAfter ? now > 10 : now < 5;
        },
        30s, 200ms))
        << "the " << one.what << " button does not show the choice";
    Keep(after.copy(bar.adjusted(-4, -4, 4, 4)), std::string("bar-") + one.what);
  }
  EXPECT_EQ(Commands("set_audio_input_muted").back()["muted"], false);
  EXPECT_EQ(Commands("set_webcam_muted").back()["muted"], true);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ViewerSessionBarEndToEnd, ::testing::Values("light", "dark"));

}  // namespace
