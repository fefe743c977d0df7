// The contacts tab's meeting buttons (the means of scheduling the server offers, their menu and
// pictures) and the order of the tab's one-time tips.

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/foundation/pipe-names.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/contacts/search-bar-widget.h"
#include "gui/main/onboarding.h"
#include "gui/toolkit/menu.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"
#include "support/qt-printers.h"

namespace {

using testsupport::Parse;
using testsupport::ProcessEventsUntil;

// Drives the contact tab through real widgets and reads back what shows from outside: button
// state, menu entries, emitted signals and anchored tips. PngDataUrl makes a picture of a chosen
// size, and IconSize turns an icon into text so that expected values fit in a table. The means and
// the tips each run in order against a single tab, so every step starts from the state the last
// one left. The tips test also uses process-wide objects and a served pipe, which it takes down
// itself.
std::string PngDataUrl(QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return "data:image/png;base64," + bytes.toBase64().toStdString();
}

// The size a means' picture gets, "null" for none.
QString IconSize(const QIcon& icon) {
  if (icon.isNull()) return "null";
  // value(0) gives a default QSize when the icon lists no size, so such an icon reads "-1x-1" and
  // fails the comparison instead of reading past the list.
  const QSize size = icon.availableSizes().value(0);
  return QString("%1x%2").arg(size.width()).arg(size.height());
}

TEST(ContactTabMeetingsTest, PicturesOfMeansFromDataUrls) {
  ASSERT_NE(testsupport::App(), nullptr);
  const std::string svg =
      "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='40' height='20'%3E"
      "%3Crect width='40' height='20' fill='blue'/%3E%3C/svg%3E";
  // A picture is fitted into a 16 by 16 square with its proportions kept, and small ones grow:
  // 32x16 becomes 16x8, 5x5 becomes 16x16. A warning is expected only where the URL is well formed
  // but its bytes are no picture, as with AAAAAAAA; the other bad rows give no icon silently. The
  // 22 characters cut by substr are the prefix up to and including the comma, so that row differs
  // from a good one only in the upper-case DATA.
  const struct {
    std::string url;
    const char* size;
    bool warned;
  } rows[] = {
      {PngDataUrl(QSize(32, 16)), "16x8", false},
      {PngDataUrl(QSize(5, 5)), "16x16", false},
      {svg, "16x8", false},
      {"data:image/png;base64,AAAAAAAA", "null", true},
      {"data:image/png;base64", "null", false},
      {"DATA:image/png;base64," + PngDataUrl(QSize(4, 4)).substr(22), "null", false},
      {"https://example.com/icon.png", "null", false},
      {"", "null", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url.substr(0, 60));
    testsupport::LogCapture log;
    EXPECT_EQ(IconSize(ContactTabWidget::IconFromDataUrl(QString::fromStdString(row.url))),
              row.size);
    EXPECT_EQ(log.HasPrefix("ContactTabWidget: unreadable icon of a means of scheduling a meeting: "),
              row.warned);
  }
}

TEST(ContactTabMeetingsTest, MeansDecideWhatTheScheduleButtonDoes) {
  ASSERT_NE(testsupport::App(), nullptr);
  SearchBarWidget search;
  ContactTabWidget tab(&search);
  QPushButton* button = tab.ScheduleButton();
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->toolTip(), "Schedule a meeting");
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&tab);
  auto clicked = [&] {
    recorder.Clear();
    button->click();
    QStringList lines = recorder.Lines();
    lines.removeIf([](const QString& line) { return !line.startsWith("ScheduleMeeting"); });
    return lines;
  };

  const std::string png = PngDataUrl(QSize(20, 20));
  // In the third row five of the seven elements have no usable id and are dropped. The number
  // given as o's label is ignored in favour of the id, and t's 20x20 picture shrinks to 16x16. The
  // empty array comes last because the checks after the loop start from the hidden button it
  // leaves.
  const struct {
    const char* name;
    std::string means;
    QStringList listed;  // id/label/picture
    bool shown;
    const char* tooltip;
    QStringList click;  // empty: the menu opens
  } rows[] = {
      {"not an array", R"({"id":"g"})", {}, true, "Schedule a meeting", {"ScheduleMeeting()"}},
      {"one means", R"([{"id":"g","label":"Google Calendar"}])", {"g/Google Calendar/null"}, true,
       "Schedule a meeting with Google Calendar", {R"(ScheduleMeetingWith("g"))"}},
      {"bad elements dropped, label defaults to the id",
       R"([1,"x",{"id":""},{"id":7},{"label":"L"},{"id":"o","label":3},{"id":"t","icon":")" + png +
           R"("}])",
       {"o/o/null", "t/t/16x16"}, true, "Schedule a meeting", {}},
      {"empty array", "[]", {}, false, "Schedule a meeting", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    tab.SetMeetingSchedulingMeans(Parse(row.means));
    QStringList listed;
    for (const SchedulingMeans& means : tab.Means()) {
      listed << means.id + "/" + means.label + "/" + IconSize(means.icon);
    }
    EXPECT_EQ(listed, row.listed);
    // The tab is never shown here, so isVisible() would be false in every row; isHidden() tells
    // whether the button itself was hidden.
    EXPECT_EQ(!button->isHidden(), row.shown);
    EXPECT_EQ(button->toolTip(), row.tooltip);
    if (!row.shown) continue;
    EXPECT_EQ(clicked(), row.click);
    if (row.click.isEmpty()) {
      // Two means: the menu lists both in order, the one without a picture with the calendar.
      Menu* menu = tab.ScheduleMenu();
      ASSERT_TRUE(ProcessEventsUntil([&] { return menu->isVisible(); }));
      QStringList texts;
      for (QAction* action : menu->actions()) {
        // Means() reports no picture for o, yet its menu entry must have an icon: the substitute
        // belongs to the menu and is not stored with the means.
        texts << action->text() + (action->icon().isNull() ? " no icon" : "");
      }
      EXPECT_EQ(texts, (QStringList{"o", "t"}));
      recorder.Clear();
      menu->actions().at(1)->trigger();
      // trigger() does not close an open menu as a mouse choice would, so it is hidden by hand
      // before the next row.
      menu->hide();
      EXPECT_TRUE(recorder.Lines().contains(R"(ScheduleMeetingWith("t"))"));
    }
  }

  // After an empty array, a document that is not an array shows the button again and leaves its
  // state to the main window.
  tab.SetScheduleMeetingEnabled(false);
  EXPECT_EQ(button->toolTip(), "Meeting scheduling is disabled. Please contact your administrator");
  tab.SetMeetingSchedulingMeans(Parse("null"));
  EXPECT_FALSE(button->isHidden());
  EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(tab.ScheduleMeetingEnabled());
  tab.SetScheduleMeetingEnabled(true);
  EXPECT_TRUE(tab.ScheduleMeetingEnabled());
  EXPECT_EQ(button->toolTip(), "Schedule a meeting");

  recorder.Clear();
  tab.InstantMeetingButton()->click();
  EXPECT_TRUE(recorder.Lines().contains("StartInstantMeeting()"));
}

// For a user who has seen no tip: the instant meeting first, then adding contacts while the list
// is empty, then scheduling; hiding the tab withdraws the shown tip and showing it offers it again.
TEST(ContactTabMeetingsTest, TipsComeOneAfterAnother) {
  ASSERT_NE(testsupport::App(), nullptr);
  testsupport::RecordingPipe core(kServicePipe);
  core.SetReply("update_config_file", testsupport::StatusReply("ok"));
  core.Serve();
  PresenceState::Instance()->InConnectionStatus("user_data", Parse(R"({"uid":"u-me"})"));
  // The window owns the layout, the search bar and the tab through Qt's parent links, so the raw
  // pointers below are valid only until window.reset().
  auto window = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window.get());
  auto* search = new SearchBarWidget;
  auto* tab = new ContactTabWidget(search);
  layout->addWidget(search);
  layout->addWidget(tab);
  window->resize(440, 600);
  ASSERT_TRUE(testsupport::WaitExposed(window.get()));
  emit tab->InMessageContactSignal(
      Parse(R"({"input":{"action":"get_list"},"output":{"status":"ok","contacts":[]}})"));

  const struct {
    const char* key;
    QWidget* anchor;
  } order[] = {
      {"instant_meeting", tab->InstantMeetingButton()},
      {"add_contact", search},
      {"schedule_meeting", tab->ScheduleButton()},
  };
  for (const auto& tip : order) {
    SCOPED_TRACE(tip.key);
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return Onboarding::IsCalloutAnchoredTo(tip.key, tip.anchor); }));
    // The last tip is left uncompleted, because the steps after the loop need it still on screen
    // and unseen.
    if (QString(tip.key) == "schedule_meeting") break;
    EXPECT_FALSE(Onboarding::IsCalloutAnchoredTo("schedule_meeting", tab->ScheduleButton()));
    Onboarding::Complete(tip.key);  // as the user's close does
  }

  tab->hide();
  EXPECT_FALSE(Onboarding::IsCalloutAnchoredTo("schedule_meeting", tab->ScheduleButton()));
  // Withdrawing the tip by hiding the tab must not count as seen, or it would not be offered
  // again.
  EXPECT_FALSE(Onboarding::IsSeen("schedule_meeting"));
  tab->show();
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return Onboarding::IsCalloutAnchoredTo("schedule_meeting", tab->ScheduleButton()); }));

  // A click on the button is its use: seen, and the tip goes.
  tab->ScheduleButton()->click();
  EXPECT_TRUE(Onboarding::IsSeen("schedule_meeting"));
  EXPECT_FALSE(Onboarding::IsCalloutAnchoredTo("schedule_meeting", tab->ScheduleButton()));
  // The widgets go first, while the config manager and the served pipe still exist; the pipe is
  // stopped last.
  window.reset();
  ConfigManager::DeleteInstance();
  core.Stop();
}

}  // namespace
