/*
 * Tests the loading page's texts and its delay, then the server-outdated page, and the header and
 * footer that frame a page. A Load call changes the text at once and hands the same data back
 * through TimeoutSignal when the delay ends, unless Stop or another Load comes first. Fired
 * records those signals so tests can check both how many came and what they carried. Timings and
 * colour scheme are set through global calls, so tests set the values they need. The last part
 * saves pictures of framed pages in each size and scheme.
 */
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/json-meta-type.h"
#include "gui/signin/connection-footer-widget.h"
#include "gui/signin/connection-header-widget.h"
#include "gui/signin/loading-widget.h"
#include "gui/signin/server-outdated-widget.h"
#include "gui/signin/signin-timings.h"
#include "gui/toolkit/color-manager.h"
#include "signin-test-support.h"
#include "support/json.h"
#include "support/process-events.h"

using namespace std::chrono_literals;

namespace {

Json::Value State(const char* state) {
  Json::Value data(Json::objectValue);
  data["state"] = state;
  return data;
}

// Every data the page hands back, in order.
struct Fired {
  // The handler captures this, so a Fired object must stay where it was built; a copy would not
  // receive anything. Using the page as the context ends the connection when the page is
  // destroyed.
  explicit Fired(LoadingWidget* page) {
    QObject::connect(page, &LoadingWidget::TimeoutSignal, page,
                     [this](const Json::Value& data) { data_.push_back(data); });
  }
  std::vector<Json::Value> data_;
};

class LoadingPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signintest::App();
    // Short enough to wait for in each case. TearDown restores the defaults, on which
    // ASecondLoadReplacesTheDataAndPostponesTheSignal relies.
    SetSignInTimings({.loadingDelay = 50ms, .validationPoll = 200ms});
  }
  void TearDown() override { SetSignInTimings({}); }
};

struct StateText {
  const char* state;
  const char* email;  // null: no "email" item
  const char* text;
};

TEST_F(LoadingPageTest, EachStateShowsItsTextAndHandsItsDataBack) {
  // "signin" appears twice because its text includes the address. Without an "email" item the
  // second line is just a space, and no placeholder is shown.
  const StateText cases[] = {
      {"connection", nullptr, "Checking server status..."},
      {"signin", "ada@example.org", "Signing in to \n ada@example.org"},
      {"signin", nullptr, "Signing in to \n "},
      {"signup", nullptr, "Creating your account..."},
      {"join", nullptr, "Signing in..."},
      {"signout", nullptr, "Signing out..."},
      {"password_lost", nullptr, "Requesting a new password..."},
      {"request_email_code", nullptr, "Sending you a confirmation code..."},
      {"verify_email", nullptr, "Checking your code..."},
      {"signup_with_code", nullptr, "Creating your account..."},
      {"set_password", nullptr, "Saving your new password..."},
      {"server_not_available", nullptr, "Waiting for server response..."},
      {"app_closed_by_user", nullptr, "Closing Velnor..."},
      {"opt_marketing_emails", nullptr, "Signing in..."},
  };
  LoadingWidget page;
  Fired fired(&page);
  // The text before any Load, so a page that was never given data still says something.
  EXPECT_EQ(page.Text(), "Connecting to server...");
  for (const StateText& each : cases) {
    SCOPED_TRACE(each.state);
    Json::Value data = State(each.state);
    if (each.email) data["email"] = each.email;
    // An item that has no effect on the text. It is there to show that the page returns data it
    // does not use.
    data["password"] = "kept as it is";
    fired.data_.clear();
    page.Stop();
    page.Load(data);
    // The text changes inside Load, before the delay has begun to run out.
    EXPECT_EQ(page.Text(), QString::fromUtf8(each.text));
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !fired.data_.empty(); }));
    ASSERT_EQ(fired.data_.size(), 1u);
    EXPECT_EQ(fired.data_[0], data);
  }
}

TEST_F(LoadingPageTest, AnUnknownStateKeepsTheTextAndStillFires) {
  LoadingWidget page;
  Fired fired(&page);
  page.Load(State("signout"));
  // Stop cancels the signal but keeps the text, so "Signing out..." is the text that the unknown
  // data below must leave alone.
  page.Stop();
  // An unknown state, no state, null, and a value that is not an object. A JSON string has no
  // members, so the page must check the type before it looks for "state".
  for (const Json::Value& data :
       {State("something_else"), Json::Value(Json::objectValue), Json::Value(Json::nullValue),
        Json::Value("not an object")}) {
    fired.data_.clear();
    page.Load(data);
    EXPECT_EQ(page.Text(), "Signing out...");
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !fired.data_.empty(); }));
    EXPECT_EQ(fired.data_.back(), data);
  }
}

TEST_F(LoadingPageTest, ASecondLoadReplacesTheDataAndPostponesTheSignal) {
  // The real delay: the second load comes 600 ms into the first one's second.
  SetSignInTimings({});
  LoadingWidget page;
  Fired fired(&page);
  page.Load(State("signin"));
  QElapsedTimer clock;
  clock.start();
  testsupport::ProcessEventsUntil([&] { return clock.elapsed() >= 600; });
  // On a slow machine the first delay may end before the second Load, and the rest of the test
  // would then prove nothing. Stopping here names that cause.
  ASSERT_TRUE(fired.data_.empty()) << "the event loop ran late by more than 400 ms";
  page.Load(State("signup"));
  // A restarted timer has close to 1000 ms left. Had the first one kept running, at most 400 ms
  // would remain, so 600 separates the two cases.
  EXPECT_GT(page.findChild<QTimer*>()->remainingTime(), 600);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !fired.data_.empty(); }, 5s));
  // Whatever remained of the first delay has passed: a second signal would have come by now.
  testsupport::ProcessEventsUntil([] { return false; }, 1200ms);
  // One signal, although Load was called twice. Its data is that of the second call.
  ASSERT_EQ(fired.data_.size(), 1u);
  EXPECT_EQ(fired.data_[0], State("signup"));
}

TEST_F(LoadingPageTest, StopSuppressesTheSignalAndALaterLoadStartsAFreshDelay) {
  LoadingWidget page;
  Fired fired(&page);
  page.Load(State("join"));
  page.Stop();
  EXPECT_FALSE(page.IsPending());
  // Ten delays without a signal.
  testsupport::ProcessEventsUntil([] { return false; }, 500ms);
  EXPECT_TRUE(fired.data_.empty());
  EXPECT_EQ(page.Text(), "Signing in...");
  page.Load(State("signout"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !fired.data_.empty(); }));
  // Comparing the whole list also shows that the stopped "join" data did not come out late.
  EXPECT_EQ(fired.data_, std::vector<Json::Value>{State("signout")});
}

TEST(ServerOutdatedPageTest, ThePageNamesItselfAndWrapsBetweenItsMargins) {
  signintest::App();
  ServerOutdatedWidget page;
  EXPECT_EQ(page.property("current_state").toString(), "server_outdated");
  page.resize(320, 480);
  page.show();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return page.isVisible(); }));
  // Applies the layout now, so that the geometry read below belongs to the new size and not to an
  // earlier one.
  page.layout()->activate();
  for (const QLabel* label : {page.Title(), page.Explanation()}) {
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->geometry().left(), 40);
    // QRect::right() is the last column inside the rectangle, hence the extra 1: a label from 40
    // to 279 is 240 wide and leaves 40 free on a page of 320.
    EXPECT_EQ(label->geometry().right(), 320 - 40 - 1);
    // The height needed at the label's width exceeds that of a single line, so the text really
    // breaks.
    EXPECT_GT(label->heightForWidth(label->width()), label->fontMetrics().height())
        << "the text wraps on a narrow page";
  }
  EXPECT_TRUE(page.Title()->text().startsWith(QString::fromUtf8("\xF0\x9F\x94\x84 ")));
  // No control leaves the page.
  EXPECT_TRUE(page.findChildren<QAbstractButton*>().isEmpty());
}

TEST(ConnectionFrameTest, TheHeaderShowsTheSameLogoInBothSchemes) {
  signintest::App();
  ConnectionHeaderWidget header;
  signintest::SetScheme(1);
  const QImage light = header.Logo()->pixmap().toImage();
  signintest::SetScheme(2);
  const QImage dark = header.Logo()->pixmap().toImage();
  // Two null images compare equal, so without this check a missing logo would pass the comparison
  // of the two schemes.
  ASSERT_FALSE(light.isNull());
  // The pixmap is 128 by 39 in logical units; on a display with a ratio of 2 the image has 256 by
  // 78 pixels.
  EXPECT_EQ(light.size(), QSize(128, 39) * qApp->devicePixelRatio());
  EXPECT_EQ(light, dark);
}

TEST(ConnectionFrameTest, TheFooterShowsTheVersion) {
  signintest::App();
  ConnectionFooterWidget footer;
  EXPECT_EQ(footer.Version()->text(), "v3.7.2");
  EXPECT_EQ(footer.SettingsButton()->focusPolicy(), Qt::NoFocus);
}

// The colour of the settings button's icon, at the middle of its cog's ring.
QColor IconColour(const QPushButton* button) {
  // A fixed ratio of 1.0 gives a picture of 20 by 20 pixels whatever the display.
  const QImage icon = button->icon().pixmap(QSize(20, 20), 1.0).toImage();
  for (int x = 0; x < icon.width(); ++x) {
    const QColor colour = icon.pixelColor(x, icon.height() / 2);
    // Pixels on the edge of the shape are partly transparent and may not carry the exact colour,
    // so the scan along the middle row stops at the first opaque one. If there is none, an invalid
    // colour is returned.
    if (colour.alpha() == 255) return colour;
  }
  return {};
}

class FooterInputTest : public signintest::OwnDisplayTest {};

TEST_F(FooterInputTest, HoverChangesTheIconAcrossSchemesAndAClickAsksForTheMenu) {
  if (IsSkipped() || HasFatalFailure()) return;
  signintest::SetScheme(1);
  ConnectionFooterWidget footer;
  footer.resize(400, 36);
  QWidget* asked = nullptr;
  QObject::connect(&footer, &ConnectionFooterWidget::OpenMenuSignal,
                   [&](QWidget* button) { asked = button; });
  // The footer must be on screen before its button's position is turned into global coordinates
  // for the pointer.
  ASSERT_TRUE(signintest::WaitExposed(&footer));
  ColorManager* colors = ColorManager::Instance();
  EXPECT_EQ(IconColour(footer.SettingsButton()).name(), colors->Color(PaletteColor::Icon));

  const QPoint centre = footer.SettingsButton()->mapToGlobal(QPoint(14, 14));
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y())));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return footer.IsHovered(); }));
  EXPECT_EQ(IconColour(footer.SettingsButton()).name(), colors->Color(PaletteColor::IconHover));
  // The scheme changes while the pointer rests on the button. The icon has to be redrawn in the
  // new scheme's hover colour without losing the hover state.
  signintest::SetScheme(2);
  EXPECT_TRUE(footer.IsHovered());
  EXPECT_EQ(IconColour(footer.SettingsButton()).name(), colors->Color(PaletteColor::IconHover));
  // A fixed value proves that the scheme really changed; the comparison above would also hold if
  // both sides had kept the old colour.
  EXPECT_EQ(colors->Color(PaletteColor::IconHover), "#d1d5db");

  // No move is needed, since the pointer still rests on the button.
  ASSERT_TRUE(Xdo("click 1"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return asked != nullptr; }));
  EXPECT_EQ(asked, footer.SettingsButton());
  ASSERT_TRUE(Xdo("mousemove 600 600"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !footer.IsHovered(); }));
  // The pointer left under scheme 2, so the icon must return to that scheme's normal colour and
  // not to the one it started with.
  EXPECT_EQ(IconColour(footer.SettingsButton()).name(), colors->Color(PaletteColor::Icon));
}

// The header, one page and the footer as the connection window stacks them; the page's
// background inside its top-left corner is the scheme's surface.
void SaveFramed(QWidget* page, const std::string& name) {
  for (const auto& size : signintest::kSizes) {
    for (const auto& scheme : signintest::kSchemes) {
      signintest::SetScheme(scheme.scheme);
      QWidget window;
      auto* layout = new QVBoxLayout(&window);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(0);
      layout->addWidget(new ConnectionHeaderWidget);
      // The caller owns the page and lends it to this window for one picture.
      page->setParent(&window);
      // The stretch factor gives the page the height that the header and footer leave over.
      layout->addWidget(page, 1);
      layout->addWidget(new ConnectionFooterWidget);
      window.resize(size.width, size.height);
      ASSERT_TRUE(signintest::WaitExposed(&window));
      const QImage picture = signintest::Render(&window);
      // Two pixels in from the corner, which is where the page's own background shows. It proves
      // that the page paints the surface colour in either scheme.
      EXPECT_EQ(picture.pixelColor(page->mapTo(&window, QPoint(2, 2))).name(),
                ColorManager::Instance()->Color(PaletteColor::Surface))
          << size.name << " " << scheme.name;
      signintest::SaveScreenshot(picture, "signin-" + name + "-" + size.name + "-" + scheme.name);
      // A QWidget deletes its children. Without this the window would delete the caller's page at
      // the end of the pass.
      page->setParent(nullptr);
    }
  }
}

TEST(ConnectionScreenshots, LoadingAndServerOutdatedPages) {
  signintest::App();
  // One minute, so that the loading page is still waiting while its pictures are taken.
  SetSignInTimings({.loadingDelay = 60000ms, .validationPoll = 60000ms});
  LoadingWidget loading;
  Json::Value data = State("signin");
  data["email"] = "ada.lovelace@example.org";
  loading.Load(data);
  SaveFramed(&loading, "loading");
  ServerOutdatedWidget outdated;
  SaveFramed(&outdated, "server-outdated");
  SetSignInTimings({});
}

}  // namespace
