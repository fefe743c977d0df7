// The notification card on a display of the test's own: where it sits, real clicks on it and the
// main window's attention state as the window manager shows it.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QRegion>
#include <QScreen>

#include "gui/app/capture-exclusion.h"
#include "gui/app/config-manager.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/notification-widget.h"
#include "support/widget-app.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::ProcessEventsUntil;

class NotificationInputTest : public ::testing::Test {
 protected:
  void Start(const testsupport::PrivateDisplay::Options& options) {
    if (const std::string why = testsupport::OwnDisplayRefusal(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(display_.Start(options));
    toolkittest::App();
    toolkittest::ResetScheme(ColorManager::kLight);
  }
  void TearDown() override { NotificationManager::DeleteInstance(); }

  // What xprop says of the window's attention: its EWMH state and its WM_HINTS.
  std::string Props(QWidget* window) const {
    return display_.Run("xprop -id " + std::to_string(window->winId()) +
                        " _NET_WM_STATE WM_HINTS");
  }
  bool DemandsAttention(QWidget* window) const {
    return Props(window).find("_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos;
  }
  bool Urgent(QWidget* window) const {
    return Props(window).find("urgency hint bit is set") != std::string::npos;
  }
  bool WaitAttention(QWidget* window, bool wanted) {
    return ProcessEventsUntil([&] {
      return DemandsAttention(window) == wanted && Urgent(window) == wanted;
    });
  }
  // A main window as the program has it while the user is elsewhere: minimized, and not the
  // focused window (the window manager lets no focused window ask for attention).
  bool MinimizedMainWindow(QWidget* window) {
    window->resize(300, 200);
    window->showMinimized();
    char id[32];
    std::snprintf(id, sizeof(id), "0x%llx", static_cast<unsigned long long>(window->winId()));
    return ProcessEventsUntil([&] {
      return Props(window).find("_NET_WM_STATE_HIDDEN") != std::string::npos &&
             display_.Run("xprop -root _NET_ACTIVE_WINDOW").find(id) == std::string::npos;
    });
  }
  // The window's origin as the server has it. Qt's own idea of a frameless tool window's
  // position can stay behind: the window manager moves the frame around it without telling.
  std::optional<QPoint> ServerOrigin(QWidget* window) const {
    const std::string shell = display_.Run("xdotool getwindowgeometry --shell " +
                                           std::to_string(window->winId()));
    const size_t x = shell.find("X=");
    const size_t y = shell.find("Y=");
    if (x == std::string::npos || y == std::string::npos) return std::nullopt;
    return QPoint(std::atoi(shell.c_str() + x + 2), std::atoi(shell.c_str() + y + 2));
  }
  bool MoveTo(QWidget* widget, QPoint at, const std::string& then = "") {
    const std::optional<QPoint> origin = ServerOrigin(widget->window());
    if (!origin) return false;
    const QPoint global = *origin + widget->mapTo(widget->window(), at);
    return toolkittest::Xdo(display_, "mousemove --sync " + std::to_string(global.x()) + " " +
                                          std::to_string(global.y()) + then);
  }
  bool ClickOn(QWidget* widget, QPoint at) { return MoveTo(widget, at, " click 1"); }

  testsupport::PrivateDisplay display_;
};

TEST_F(NotificationInputTest, TheCardSitsAtThePrimaryScreensBottomRightCorner) {
  // The primary monitor is the right one: the card must not go by the whole desktop.
  Start({.monitors = {QRect(1024, 0, 1280, 800), QRect(0, 0, 1024, 768)},
         .exportDisplay = true});
  QScreen* primary = QGuiApplication::primaryScreen();
  ASSERT_EQ(primary->geometry(), QRect(1024, 0, 1280, 800));
  const QRect area = primary->availableGeometry();
  QWidget mainWindow;
  NotificationManager::Instance()->Init(&mainWindow);
  NotificationManager::Instance()->ShowMessage("Where am I?");
  NotificationWidget* card = NotificationManager::Instance()->CurrentNotification();
  ASSERT_TRUE(card);
  ASSERT_TRUE(toolkittest::WaitExposed(card));
  const QPoint expected(area.right() - 347, area.bottom() - 162);
  std::optional<QPoint> origin;
  EXPECT_TRUE(ProcessEventsUntil([&] {
    origin = ServerOrigin(card);
    return origin == expected;
  })) << (origin ? origin->x() : -1) << "," << (origin ? origin->y() : -1);
  // The surface, 28 px inside the window, keeps 20 px from the area's right and bottom edges.
  EXPECT_EQ(area.right() - (expected.x() + card->width() - 1 - 28), 20);
  EXPECT_EQ(area.bottom() - (expected.y() + card->height() - 1 - 28), 20);
  EXPECT_EQ(toolkittest::CardinalProperty(card->winId(), kCaptureExclusionProperty), 1u);
}

TEST_F(NotificationInputTest, AClickRunsTheCallbackAndEndsTheAttentionAlsoWhenItShowsAnother) {
  Start({.exportDisplay = true});
  for (const bool showsAnother : {false, true}) {
    SCOPED_TRACE(showsAnother ? "the callback shows another card" : "a plain callback");
    NotificationManager::DeleteInstance();
    QWidget mainWindow;
    ASSERT_TRUE(MinimizedMainWindow(&mainWindow));
    NotificationManager* manager = NotificationManager::Instance();
    manager->Init(&mainWindow);
    int calls = 0;
    manager->NotifyIfHidden(
        "Anna", "is calling you",
        [&] {
          ++calls;
          if (showsAnother) manager->ShowMessage("Call answered");
        },
        true);
    QPointer<NotificationWidget> card = manager->CurrentNotification();
    ASSERT_TRUE(card);
    ASSERT_TRUE(toolkittest::WaitExposed(card));
    ASSERT_TRUE(WaitAttention(&mainWindow, true)) << Props(&mainWindow);

    // On the message, inside the card's surface (a new point each round: xdotool's --sync
    // waits for a move).
    auto* message = card->findChild<QLabel*>("message");
    ASSERT_TRUE(ClickOn(message, QPoint(showsAnother ? 30 : 10, message->height() / 2)));
    ASSERT_TRUE(ProcessEventsUntil([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(card.isNull() || card->isHidden());
    EXPECT_TRUE(WaitAttention(&mainWindow, false)) << Props(&mainWindow);
    NotificationWidget* now = manager->CurrentNotification();
    if (showsAnother) {
      ASSERT_NE(now, nullptr);
      EXPECT_NE(now, card.data());
      EXPECT_TRUE(now->isVisible());
      EXPECT_EQ(now->findChild<QLabel*>("message")->text(), "Call answered");
    } else {
      EXPECT_EQ(now, card.data());
    }
    NotificationManager::DeleteInstance();
  }
}

TEST_F(NotificationInputTest, BlinkingStartsAgainAfterAStop) {
  Start({.exportDisplay = true});
  QWidget mainWindow;
  ASSERT_TRUE(MinimizedMainWindow(&mainWindow));
  NotificationManager* manager = NotificationManager::Instance();
  manager->Init(&mainWindow);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    manager->StartAppBlinking();
    EXPECT_TRUE(WaitAttention(&mainWindow, true)) << Props(&mainWindow);
    manager->StopAppBlinking();
    EXPECT_TRUE(WaitAttention(&mainWindow, false)) << Props(&mainWindow);
  }
  // The close button of an attention card leaves the blinking alone.
  manager->NotifyIfHidden("Anna", "is calling you", {}, true);
  NotificationWidget* card = manager->CurrentNotification();
  ASSERT_TRUE(card);
  ASSERT_TRUE(toolkittest::WaitExposed(card));
  ASSERT_TRUE(WaitAttention(&mainWindow, true));
  QWidget* close = card->findChild<QWidget*>("close");
  ASSERT_TRUE(ClickOn(close, QPoint(10, 10)));
  ASSERT_TRUE(ProcessEventsUntil([&] { return card->isHidden(); }));
  EXPECT_TRUE(DemandsAttention(&mainWindow));
}

TEST_F(NotificationInputTest, HoveringTheCloseButtonTintsItsCross) {
  Start({.exportDisplay = true});
  QWidget mainWindow;
  NotificationManager::Instance()->Init(&mainWindow);
  NotificationManager::Instance()->ShowMessage("Hover me");
  NotificationWidget* card = NotificationManager::Instance()->CurrentNotification();
  ASSERT_TRUE(card);
  ASSERT_TRUE(toolkittest::WaitExposed(card));
  QWidget* close = card->findChild<QWidget*>("close");
  const QColor normal(ColorManager::Instance()->Color(Icon));
  const QColor hovered(ColorManager::Instance()->Color(IconHover));
  ASSERT_NE(normal, hovered);
  // The middle of the cross.
  auto crossIs = [&](const QColor& color) {
    return ProcessEventsUntil([&] { return toolkittest::PixelAt(close, 10, 10) == color; });
  };
  EXPECT_TRUE(crossIs(normal)) << toolkittest::PixelAt(close, 10, 10).name().toStdString();
  ASSERT_TRUE(MoveTo(close, QPoint(10, 10)));
  EXPECT_TRUE(crossIs(hovered)) << toolkittest::PixelAt(close, 10, 10).name().toStdString();
  ASSERT_TRUE(MoveTo(card, QPoint(100, 120)));
  EXPECT_TRUE(crossIs(normal)) << toolkittest::PixelAt(close, 10, 10).name().toStdString();
  EXPECT_TRUE(card->isVisible());
}

// The card's rounded surface over a green desktop, with and without a compositing manager:
// outside the surface the desktop shows (under a compositor through the soft shadow), never the
// black of translucent pixels drawn without one.
class NotificationShapeTest : public NotificationInputTest,
                              public ::testing::WithParamInterface<bool> {};

TEST_P(NotificationShapeTest, TheDesktopShowsAroundTheRoundedSurface) {
  const bool compositor = GetParam();
  Start({.compositor = compositor, .exportDisplay = true});
  // A window beneath the card's corner of the screen (not the whole screen: the window manager
  // would lift a screen-sized window above everything as a full-screen one).
  const QColor green(0x30, 0xc0, 0x40);
  QWidget desktop(nullptr, Qt::FramelessWindowHint);
  desktop.setStyleSheet(QStringLiteral("QWidget { background-color:%1; }").arg(green.name()));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  desktop.setGeometry(QRect(area.right() - 600, area.bottom() - 400, 600, 400));
  desktop.show();
  ASSERT_TRUE(toolkittest::WaitExposed(&desktop));
  QWidget mainWindow;
  NotificationManager::Instance()->Init(&mainWindow);
  NotificationManager::Instance()->ShowMessage("Round corners");
  NotificationWidget* card = NotificationManager::Instance()->CurrentNotification();
  ASSERT_TRUE(card);
  ASSERT_TRUE(toolkittest::WaitExposed(card));
  EXPECT_EQ(card->mask().isEmpty(), compositor);

  const QColor surface(ColorManager::Instance()->Color(PaletteColor::Surface));
  // The window's corner, the rounded corner of the surface (its 28 px inset plus 2) and, for
  // the body, a blank spot low in the surface.
  const QPoint corner(1, 1);
  const QPoint roundedCorner(30, 30);
  const QPoint body(card->width() / 2, card->height() - 32);
  std::optional<QPoint> origin;
  QImage root;
  // Under a compositor the shadow darkens the green a little, never to black.
  auto light = [&](const QColor& color) {
    return compositor ? color.green() > 80 && color.green() > color.red() + 40 : color == green;
  };
  EXPECT_TRUE(ProcessEventsUntil([&] {
    origin = ServerOrigin(card);
    root = testsupport::RootImage();
    if (!origin || root.isNull()) return false;
    return root.pixelColor(*origin + body) == surface && light(root.pixelColor(*origin + corner)) &&
           light(root.pixelColor(*origin + roundedCorner));
  }));
  ASSERT_TRUE(origin);
  ASSERT_FALSE(root.isNull());
  testsupport::SaveScreenshot(root.copy(QRect(*origin, card->size()).intersected(root.rect())),
                              compositor ? "notification-card-composited" : "notification-card-plain");
  EXPECT_EQ(root.pixelColor(*origin + body), surface);
  for (const QPoint& outside : {corner, roundedCorner}) {
    const QColor seen = root.pixelColor(*origin + outside);
    EXPECT_TRUE(light(seen)) << outside.x() << "," << outside.y() << " " << seen.name().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, NotificationShapeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "xcompmgr" : "none"; });

}  // namespace
