// The menu's stack, its relays, and the about page.
#include <functional>

#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include "gui/menu/about-widget.h"
#include "gui/menu/device-check-widget.h"
#include "gui/menu/menu-widget.h"
#include "gui/menu/remote-desktop-widget.h"
#include "gui/menu/report-issue-widget.h"
#include "gui/menu/update-widget.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"
#include "gui/toolkit/tintable-icon.h"
#include "menu-test-support.h"
#include "support/json.h"
#include "support/widget-app.h"

namespace menutest {
namespace {

using testsupport::Parse;

// Adds nothing to MenuTest; it gives these tests a suite name of their own.
class MenuWidgetTest : public MenuTest {};

// A page switch writes the menu's line; asking for the current page again only prepares it.
TEST_F(MenuWidgetTest, LogLinesOnlyOnASwitch) {
  MenuWidget menu;
  EXPECT_EQ(menu.CurrentPage(), MenuWidget::kAbout);
  const struct {
    const char* line;
    std::function<void()> show;
    int page;
  } rows[] = {
      {"MenuWidget: About widget", [&] { menu.ShowAboutWidget(); }, MenuWidget::kAbout},
      {"MenuWidget: Device check widget", [&] { menu.ShowDeviceCheckWidget(); },
       MenuWidget::kDeviceCheck},
      {"MenuWidget: Remote desktop widget", [&] { menu.ShowRemoteDesktopWidget(); },
       MenuWidget::kRemoteDesktop},
      {"MenuWidget: Report issue widget", [&] { menu.ShowReportIssueWidget("a@b.test", "Ann"); },
       MenuWidget::kReportIssue},
      {"MenuWidget: Update widget", [&] { menu.ShowUpdateWidget(); }, MenuWidget::kUpdate},
  };
  // The first row asks for the about page, which a new menu already shows, so it expects no line.
  // The others switch once and expect one line for their two calls.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    const int before = logs_->Count(row.line, kLogInfo);
    // Read before the calls, since the first of them makes the row's page current.
    const bool current = menu.CurrentPage() == row.page;
    row.show();
    row.show();
    EXPECT_EQ(menu.CurrentPage(), row.page);
    EXPECT_EQ(logs_->Count(row.line, kLogInfo) - before, current ? 0 : 1);
  }
  menu.ShowAboutWidget();
  // By now the update page is current, so this opening is a real switch. A total of one also shows
  // that the first row's two calls wrote nothing.
  EXPECT_EQ(logs_->Count("MenuWidget: About widget", kLogInfo), 1);
}

// Opening the remote desktop page again empties its fields each time; the report page is filled
// again from what the window gives.
TEST_F(MenuWidgetTest, PagesArePreparedOnEveryOpening) {
  MenuWidget menu;
  RemoteDesktopWidget* remote = menu.RemoteDesktop();
  // The first round switches to the page and the second finds it already current. The fields must
  // be emptied both times, so that no password stays behind.
  for (int round = 0; round < 2; ++round) {
    remote->EmailField()->setText("someone@velnor.test");
    remote->PasswordField()->setText("secret");
    menu.ShowRemoteDesktopWidget();
    EXPECT_TRUE(remote->EmailField()->text().isEmpty());
    EXPECT_TRUE(remote->PasswordField()->text().isEmpty());
  }
  // Two openings but one switch: the page was prepared twice, while the menu wrote its own line
  // once.
  EXPECT_EQ(logs_->Count("RemoteDesktopWidget: Init", kLogInfo), 2);
  EXPECT_EQ(logs_->Count("MenuWidget: Remote desktop widget", kLogInfo), 1);
  menu.ShowReportIssueWidget("ann@velnor.test", "Ann");
  EXPECT_EQ(menu.ReportIssue()->EmailField()->text(), "ann@velnor.test");
  EXPECT_EQ(menu.ReportIssue()->NameField()->text(), "Ann");
  // Empty values must overwrite the old ones rather than be skipped, or the name from the previous
  // opening would remain.
  menu.ShowReportIssueWidget("", "");
  EXPECT_TRUE(menu.ReportIssue()->NameField()->text().isEmpty());
}

// A link that leads back shows an arrow before its text, pointing back; none points forward.
TEST_F(MenuWidgetTest, EveryBackLinkPointsBack) {
  MenuWidget menu;
  menu.ShowAboutWidget();
  menu.ShowDeviceCheckWidget();
  menu.ShowRemoteDesktopWidget();
  menu.ShowReportIssueWidget("", "");
  menu.ShowUpdateWidget();
  QStringList backs;
  for (LinkWidget* link : menu.findChildren<LinkWidget*>()) {
    // The link's last label holds its text. The arrow is part of that text, so a single string
    // comparison covers both.
    const QString text = link->findChildren<QLabel*>().last()->text();
    if (text.contains("Back")) backs << text;
  }
  // One link for each of the five pages. A missing link, an extra one, or one with a different
  // arrow makes the lists differ.
  EXPECT_EQ(backs, QStringList(5, QString::fromUtf8("\u2190 Back")));
}

// Each page's Back reaches the window once, through the menu's, by a real click on its link.
TEST_F(MenuWidgetTest, EveryPagesBackReachesTheWindowOnce) {
  MenuWidget menu;
  menu.resize(900, 760);
  ASSERT_TRUE(testsupport::WaitExposed(&menu));
  QSignalSpy back(&menu, &MenuWidget::Back);
  // The links are fetched while the table is built, before any page is shown, so the pages must
  // already exist inside the menu at that point.
  const struct {
    const char* name;
    std::function<void()> show;
    LinkWidget* link;
  } rows[] = {
      {"about", [&] { menu.ShowAboutWidget(); }, menu.About()->BackLink()},
      {"device check", [&] { menu.ShowDeviceCheckWidget(); }, menu.DeviceCheck()->BackLink()},
      {"remote desktop", [&] { menu.ShowRemoteDesktopWidget(); }, menu.RemoteDesktop()->BackLink()},
      {"report", [&] { menu.ShowReportIssueWidget("", ""); }, menu.ReportIssue()->BackLink()},
  };
  int expected = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.show();
    // The click lands on the label inside the link, as a user's would, so it also checks that the
    // label lets the press through to the link.
    QWidget* label = row.link->findChildren<QLabel*>().last();
    QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    // The expected count grows by one with each row, so a Back that is relayed twice fails at the
    // page that caused it.
    EXPECT_EQ(back.size(), ++expected);
  }
  // The update page's Back is relayed the same way.
  emit menu.Update()->Back();
  EXPECT_EQ(back.size(), ++expected);
}

// The relays between the window and the pages, in both directions.
TEST_F(MenuWidgetTest, RelaysReachThePagesAndTheWindow) {
  MenuWidget menu;
  menu.ShowUpdateWidget();  // another page is current: the result still lands
  // The result is handed to the menu, not to the page, and must reach the device check page
  // although the update page is in front.
  menu.InDeviceCheckResult(Parse(R"({"verdict":"failed","points":[]})"));
  EXPECT_EQ(menu.DeviceCheck()->Verdict()->text(),
            "This device cannot take part in a session as it is.");

  QSignalSpy status(&menu, &MenuWidget::NewUpdateAvailable);
  // The update page's signal carries no argument; the text checked below is added by the menu when
  // it passes the signal on.
  emit menu.Update()->NewUpdateAvailable();
  ASSERT_EQ(status.size(), 1);
  EXPECT_EQ(status.at(0).at(0).toString(), "An update is available");

  QSignalSpy ignored(&menu, &MenuWidget::OutIgnoreReleaseVersionSignal);
  QSignalSpy notification(&menu, &MenuWidget::OutNotificationUpdateSignal);
  emit menu.Update()->OutIgnoreReleaseVersionSignal("9.9.9");
  emit menu.Update()->OutNotificationUpdateSignal();
  EXPECT_EQ(ignored.size(), 1);
  EXPECT_EQ(notification.size(), 1);

  // A report's answer comes in through the menu and shows its box on whatever page is current.
  emit menu.InConnectionStatusSignal("report_issue", Parse(R"({"status":"ok"})"));
  ASSERT_EQ(boxes_->Boxes().size(), 1u);
  EXPECT_EQ(boxes_->Boxes()[0].text, "Thank you, your report has been successfully sent.");
}

TEST_F(MenuWidgetTest, AboutShowsTheVersionNoticesAndTheLogoOfTheScheme) {
  MenuWidget menu;
  menu.resize(900, 760);
  AboutWidget* about = menu.About();
  bool version = false;
  // One label has to show exactly the version; a label with other text around it would not count.
  for (QLabel* label : about->findChildren<QLabel*>()) version |= label->text() == "3.7.2";
  EXPECT_TRUE(version);
  // The notices are the packages' copyright files.
  const QString notices = about->Notices()->toPlainText();
  EXPECT_TRUE(notices.contains("libjsoncpp25")) << notices.left(200).toStdString();
  EXPECT_TRUE(notices.contains("Copyright"));
  EXPECT_TRUE(about->Notices()->isReadOnly());

  ASSERT_TRUE(testsupport::WaitExposed(&menu));
  // The expected picture is drawn at the page's own pixel ratio. On a scaled display the two
  // images would otherwise differ in size and never be equal.
  const qreal ratio = about->devicePixelRatioF();
  for (const auto& scheme : kSchemes) {
    SCOPED_TRACE(scheme.name);
    // The scheme changes while the page is on show, so the logo must follow the change without the
    // page being opened again.
    SetScheme(scheme.scheme);
    const QString expected = scheme.scheme == 2 ? ":/velnor/logo_dark" : ":/velnor/logo_light";
    const QImage shown = about->Logo()->pixmap().toImage();
    // A pixel comparison tells the logos apart only if they differ, which is why the check after
    // the loop compares the two resources with each other.
    EXPECT_EQ(shown, ResourceIcon(expected).pixmap(QSize(128, 39), ratio).toImage());
    SaveRendered(&menu, std::string("menu-about-") + scheme.name);
  }
  // Light and dark differ in the word mark only.
  EXPECT_NE(ResourceIcon(":/velnor/logo_dark").pixmap(QSize(128, 39)).toImage(),
            ResourceIcon(":/velnor/logo_light").pixmap(QSize(128, 39)).toImage());
}

TEST_F(MenuWidgetTest, AboutLinksGoThroughTheDesktop) {
  // Must exist before the clicks: without its handlers the addresses would go to the desktop's
  // real browser and mail program.
  UrlCatcher urls;
  AboutWidget about;
  QTest::mouseClick(about.VisitButton(), Qt::LeftButton);
  QTest::mouseClick(about.SupportButton(), Qt::LeftButton);
  ASSERT_EQ(urls.Opened().size(), 2);
  EXPECT_EQ(urls.Opened()[0].toString(), "https://www.velnor.test");
  EXPECT_EQ(urls.Opened()[1].toString(), "mailto:support@velnor.test");
  EXPECT_TRUE(logs_->Has("AboutWidget: Opening website URL", kLogInfo));
  EXPECT_TRUE(logs_->Has("AboutWidget: Opening support URL", kLogInfo));
}

// Every page in both schemes, for a person to look at.
TEST_F(MenuWidgetTest, ScreenshotsOfEveryPage) {
  MenuWidget menu;
  menu.resize(900, 760);
  ASSERT_TRUE(testsupport::WaitExposed(&menu));
  // Given once, ahead of the loop: the device check page keeps its result while other pages and
  // schemes are shown. The sections mix a finding with an argument, a piece of advice, three
  // verdicts and one section with none, so one picture covers them all.
  menu.InDeviceCheckResult(Parse(R"({"verdict":"watch","code":"K7Q-42X","points":[
      {"id":"network","verdict":"watch","findings":[{"text":"Round trip %1 ms","args":[180]}],
       "advice":[{"text":"Use a wired link."}]},
      {"id":"server","verdict":"passed"},{"id":"encoding","verdict":"failed"},{"id":"gpu"}]})"));
  const struct {
    const char* name;
    std::function<void()> show;
  } pages[] = {
      {"device-check", [&] { menu.ShowDeviceCheckWidget(); }},
      {"remote-desktop", [&] { menu.ShowRemoteDesktopWidget(); }},
      {"report-issue", [&] { menu.ShowReportIssueWidget("ann@velnor.test", "Ann"); }},
  };
  for (const auto& scheme : kSchemes) {
    SetScheme(scheme.scheme);
    for (const auto& page : pages) {
      // The page is opened again in each scheme, which also fills in the report page's address and
      // name anew before its picture is taken.
      page.show();
      SaveRendered(&menu, std::string("menu-") + page.name + "-" + scheme.name);
    }
  }
}

}  // namespace
}  // namespace menutest
