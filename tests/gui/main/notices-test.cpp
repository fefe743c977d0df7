// The version-rejected notice and the server-unreachable page.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPropertyAnimation>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include "gui/main/rejected-version-tab-widget.h"
#include "gui/main/signaling-server-disconnected-widget.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/push-button.h"
#include "profile-test-support.h"
#include "support/log-capture.h"
#include "support/process-events.h"

namespace {

// Compared with the label character for character, so a change of the notice's wording has to be
// made here as well.
const QString kSaasText = QStringLiteral(
    "Stay on par with the new features we're bringing in, please update the app now.");
const QString kAdministratorText = QStringLiteral(
    "Stay on par with the new features we're bringing in, update the app now. Please contact "
    "your administrator.");

TEST(RejectedVersionNotice, HostedAccountsGetTheButtonOthersTheAdministrator) {
  // Qt needs the application object before the first widget is constructed.
  profiletest::App();
  RejectedVersionTabWidget tab;
  ASSERT_TRUE(testsupport::WaitExposed(&tab));
  // Checked only after the tab is exposed: isVisible() is false for any child of a hidden window,
  // so an earlier check would hold whatever the button's own state.
  EXPECT_FALSE(tab.UpdateButton()->isVisible());
  // Each step after the one before: both ways, and the same twice.
  const struct {
    bool saas;
    // Refers to one of the two constants above, which outlive the table.
    const QString& text;
  } steps[] = {{true, kSaasText}, {false, kAdministratorText}, {true, kSaasText},
               {true, kSaasText}, {false, kAdministratorText}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.saas);
    tab.InIsSaas(step.saas);
    EXPECT_EQ(tab.IsSaas(), step.saas);
    EXPECT_EQ(tab.Text()->text(), step.text);
    EXPECT_EQ(tab.UpdateButton()->isVisible(), step.saas);
  }
}

TEST(RejectedVersionNotice, AClickOnUpdateEmitsOnceAndChangesNothing) {
  profiletest::App();
  RejectedVersionTabWidget tab;
  QSignalSpy clicked(&tab, &RejectedVersionTabWidget::OnUpdateClickedSignal);
  // The hosted wording is what makes the button visible, so it has to be set before the click.
  tab.InIsSaas(true);
  ASSERT_TRUE(testsupport::WaitExposed(&tab));
  // The press and release are delivered directly to the button and handled before the call
  // returns, so the spy can be read on the next line without running the event loop.
  QTest::mouseClick(tab.UpdateButton(), Qt::LeftButton);
  EXPECT_EQ(clicked.size(), 1);
  EXPECT_TRUE(tab.IsSaas());
  EXPECT_EQ(tab.Text()->text(), kSaasText);
  EXPECT_TRUE(tab.UpdateButton()->isVisible());
}

// The notice makes its widgets when first shown; the wording given while hidden shows then as on
// a notice shown first.
TEST(RejectedVersionNotice, MadeWhenFirstShownWithTheWordingGivenBefore) {
  profiletest::App();
  for (const auto& scheme : profiletest::kSchemes) {
    profiletest::SetScheme(scheme.scheme);
    for (const bool saas : {true, false}) {
      SCOPED_TRACE(std::string(scheme.name) + (saas ? " hosted" : " administrated"));
      // The two differ only in order: "late" gets its wording before it is shown, "early" after.
      // Equal pictures at the end mean the order does not matter.
      RejectedVersionTabWidget late, early;
      late.InIsSaas(saas);
      // No children yet, so the call above only stored the choice and the widgets are still to be
      // made by the first show.
      EXPECT_TRUE(late.findChildren<QWidget*>().isEmpty());
      for (RejectedVersionTabWidget* tab : {&late, &early}) {
        // The same size for both, without which the pictures could not be equal.
        tab->resize(420, 480);
        tab->show();
        ASSERT_TRUE(testsupport::WaitExposed(tab));
      }
      early.InIsSaas(saas);
      EXPECT_EQ(late.Text()->text(), saas ? kSaasText : kAdministratorText);
      EXPECT_EQ(late.UpdateButton()->isVisible(), saas);
      EXPECT_EQ(late.grab().toImage(), early.grab().toImage());
    }
  }
  // The scheme outlasts this test, so the first one is put back for those that follow.
  profiletest::SetScheme(profiletest::kSchemes[0].scheme);
}

TEST(ServerUnreachablePage, TheSpinnerTurnsOnlyWhileThePageIsShown) {
  profiletest::App();
  // As the contacts tab holds it: one page of a stack among others.
  QStackedWidget tab;
  // Added first, this page becomes the stack's current one, so the spinner's page starts out
  // hidden. The stack takes ownership of both pages, hence no delete.
  auto* contacts = new QWidget;
  auto* page = new SignalingServerDisconnectedWidget;
  tab.addWidget(contacts);
  tab.addWidget(page);
  tab.resize(420, 480);
  // Taken once and watched throughout, so the states below all belong to the same animation
  // object.
  const QAbstractAnimation* rotation = page->Spinner()->Rotation();
  ASSERT_TRUE(testsupport::WaitExposed(&tab));
  EXPECT_EQ(rotation->state(), QAbstractAnimation::Stopped);
  // The second round shows that the spinner starts again after it has been stopped.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    tab.setCurrentWidget(page);
    // The start may need passes of the event loop and is waited for; the stop is expected by the
    // time setCurrentWidget() returns.
    EXPECT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return rotation->state() == QAbstractAnimation::Running; }));
    tab.setCurrentWidget(contacts);
    // Stopped, not merely paused out of sight.
    EXPECT_EQ(rotation->state(), QAbstractAnimation::Stopped);
  }
  // The window hidden with the page current stops it as well.
  tab.setCurrentWidget(page);
  // Fatal, because the check after hide() would prove nothing about an animation that never ran.
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return rotation->state() == QAbstractAnimation::Running; }));
  tab.hide();
  EXPECT_EQ(rotation->state(), QAbstractAnimation::Stopped);
}

TEST(ServerUnreachablePage, ContactSupportWritesToTheSupportMailbox) {
  struct Case {
    const char* name;
    const char* address;
    const char* opened;  // nullptr: nothing
  };
  const std::vector<Case> cases = {
      {"a plain address", "help@example.org", "mailto:help@example.org"},
      {"an address that adds a recipient", "help@example.org?cc=other@example.org", nullptr},
      {"no address", "", nullptr},
  };
  profiletest::App();
  testsupport::FakeBrowser browser;
  SignalingServerDisconnectedWidget page;
  ASSERT_TRUE(testsupport::WaitExposed(&page));
  // Counts over all cases, as the browser's list is not cleared in between. It becomes 1 with the
  // plain address and stays 1 through the two refusals, so the check after the loop also catches
  // an address opened by a refused case.
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The page already exists when the variable is set and serves all three cases, so they pass
    // only if the address is read after construction, anew for each click.
    setenv("VELNOR_SUPPORT_EMAIL", c.address, 1);
    // A new capture for each case, so a line logged by an earlier one cannot satisfy the checks
    // below.
    testsupport::LogCapture log;
    QTest::mouseClick(page.SupportButton(), Qt::LeftButton);
    if (c.opened != nullptr) {
      ++expected;
      ASSERT_TRUE(browser.WaitForCount(expected));
      EXPECT_EQ(browser.Opened().back(), c.opened);
      EXPECT_TRUE(log.Has("SignalingServerDisconnectedWidget: opening mail"));
    } else {
      EXPECT_TRUE(log.HasPrefix("SignalingServerDisconnectedWidget: refused to open"));
    }
    // The mailbox never reaches the log.
    EXPECT_FALSE(log.HasContaining("example.org"));
  }
  EXPECT_EQ(browser.Opened().size(), expected);
  // The environment belongs to the whole process, so the last value is removed for later tests.
  unsetenv("VELNOR_SUPPORT_EMAIL");
}

// Both notices, light and dark, for a person to look at.
TEST(NoticeScreenshots, BothNotices) {
  profiletest::App();
  for (const auto& scheme : profiletest::kSchemes) {
    profiletest::SetScheme(scheme.scheme);
    RejectedVersionTabWidget tab;
    tab.resize(560, 480);
    ASSERT_TRUE(testsupport::WaitExposed(&tab));
    for (bool saas : {true, false}) {
      tab.InIsSaas(saas);
      // Wording and scheme are both part of the name, so no picture overwrites another. The
      // pictures are only saved here, not compared.
      profiletest::SaveRendered(&tab, std::string("notice-rejected-version-") +
                                          (saas ? "hosted-" : "administrated-") + scheme.name);
    }
    SignalingServerDisconnectedWidget page;
    page.resize(560, 480);
    ASSERT_TRUE(testsupport::WaitExposed(&page));
    profiletest::SaveRendered(&page, std::string("notice-server-unreachable-") + scheme.name);
  }
  profiletest::SetScheme(1);
}

}  // namespace
