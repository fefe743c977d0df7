// The group filter bar: its buttons follow the list's groups, a click selects a group once, and
// dragging scrolls the strip (with a glide after a fast drag) without clicking.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "gui/contact-list/contact-group-filter-bar.h"
#include "support/color-schemes.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"
#include "support/qt-printers.h"

namespace {

// Drives the group filter bar through its public calls, button clicks and hand-made mouse events,
// then compares the visible buttons, the recorded signals and the scroll position. The first test
// turns the bar's state into a list of labels, a star marking the checked one, and carries a
// single bar through a chain of steps. The drag tests share a fixture holding an overfull bar, and
// send their events straight to a button or to the viewport. The last test only saves pictures of
// the bar in each scheme.
QStringList Shown(const ContactGroupFilterBar& bar) {
  QStringList shown;
  for (QPushButton* button : bar.Buttons()) {
    shown << button->text() + (button->isChecked() ? "*" : "");
  }
  return shown;
}

// The map sorts by name, so the order of the pairs passed in is lost: Work, Family comes out as
// Family, Work. Comparison is by code unit, which puts "Work" before "work" and keeps them as two
// groups.
QMap<QString, int> Groups(std::initializer_list<std::pair<QString, int>> counts) {
  QMap<QString, int> map;
  for (const auto& [name, count] : counts) map[name] = count;
  return map;
}

TEST(ContactGroupBarTest, ButtonsFollowTheGroupsAndTheSelectionSurvives) {
  ASSERT_NE(testsupport::App(), nullptr);
  ContactGroupFilterBar bar;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&bar);
  // A label that matches no button clicks nothing and reports nothing itself; the step then fails
  // on its expected buttons or signals.
  auto click = [&](const QString& label) {
    for (QPushButton* button : bar.Buttons()) {
      if (button->text() == label) button->click();
    }
  };
  // The steps run in order on one bar, each starting from the selection the previous one left, so
  // they can't be reordered or dropped singly. Losing the chosen group falls back to All and emits
  // an empty name; losing the last groups while All is already chosen emits nothing. A bar that
  // never had groups shows no buttons, but one that had them keeps All.
  const struct {
    const char* step;
    std::function<void()> act;
    QStringList buttons;
    QStringList signals_;
  } rows[] = {
      {"no groups ever", [&] { bar.SetGroups({}); }, {}, {}},
      {"two groups, counts unseen", [&] { bar.SetGroups(Groups({{"Work", 3}, {"Family", 1}})); },
       {"All*", "Family", "Work"}, {}},
      {"Work chosen", [&] { click("Work"); }, {"All", "Family", "Work*"},
       {R"(GroupSelected("Work"))"}},
      {"Work again", [&] { click("Work"); }, {"All", "Family", "Work*"}, {}},
      {"other counts", [&] { bar.SetGroups(Groups({{"Work", 9}, {"Family", 9}})); },
       {"All", "Family", "Work*"}, {}},
      {"a group added keeps Work",
       [&] { bar.SetGroups(Groups({{"Work", 1}, {"Family", 1}, {"work", 1}})); },
       {"All", "Family", "Work*", "work"}, {}},
      {"Work gone", [&] { bar.SetGroups(Groups({{"Family", 1}, {"work", 1}})); },
       {"All*", "Family", "work"}, {R"(GroupSelected(""))"}},
      {"Family then All", [&] { click("Family"); click("All"); }, {"All*", "Family", "work"},
       {R"(GroupSelected("Family"))", R"(GroupSelected(""))"}},
      {"no groups left", [&] { bar.SetGroups({}); }, {"All*"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    // Cleared before the action, so the lines compared belong to this step alone.
    recorder.Clear();
    row.act();
    EXPECT_EQ(Shown(bar), row.buttons);
    EXPECT_EQ(recorder.Lines(), row.signals_);
  }
  EXPECT_FALSE(bar.HasGroups());
}

class ContactGroupBarDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    bar_ = std::make_unique<ContactGroupFilterBar>();
    QMap<QString, int> many;
    // Zero-padding to two digits makes the map's text order match the numbers, "Group 00" to
    // "Group 13". With All at index 0, Button(1) is therefore "Group 00".
    for (int i = 0; i < 14; ++i) many[QString("Group %1").arg(i, 2, 10, QChar('0'))] = 1;
    bar_->SetGroups(many);
    bar_->resize(300, 40);
    ASSERT_TRUE(testsupport::WaitExposed(bar_.get()));
    // The scroll range exists only after layout has run. Before that the scroll bar would clamp a
    // drag to its small maximum and the position checks would mean nothing.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Bar()->maximum() > 300; }));
    recorder_.RecordEverySignal(bar_.get());
  }
  QScrollBar* Bar() const { return bar_->ScrollArea()->horizontalScrollBar(); }
  QPushButton* Button(int index) const { return bar_->Buttons().at(index); }
  // One mouse event at x (in `target`'s coordinates), delivered as the window system would.
  static void Send(QWidget* target, QEvent::Type type, int x, Qt::MouseButtons held) {
    const QPointF local(x, 10);
    // The global position is worked out from where the target stands at this moment. Once a drag
    // has scrolled a button, the same local x gives another global x. The held buttons describe
    // the state after the event, hence none on a release.
    QMouseEvent event(type, local, target->mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
  // Lets the clock move on, so the next move gives a speed sample.
  static void NextMillisecond() {
    // Spins without running the event loop, so nothing queued gets handled between the two moves.
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    while (QDateTime::currentMSecsSinceEpoch() == start) {
    }
  }

  std::unique_ptr<ContactGroupFilterBar> bar_;
  testsupport::SignalRecorder recorder_;
};

TEST_F(ContactGroupBarDragTest, ShortMovesClickLongOnesScrollWithoutClicking) {
  const int distance = QApplication::startDragDistance();
  QPushButton* second = Button(1);
  Send(second, QEvent::MouseButtonPress, 10, Qt::LeftButton);
  // A move of exactly the drag distance still counts as a click; the strip must not scroll until
  // the distance is exceeded.
  Send(second, QEvent::MouseMove, 10 + distance, Qt::LeftButton);
  Send(second, QEvent::MouseButtonRelease, 10 + distance, Qt::NoButton);
  EXPECT_EQ(recorder_.Lines(), QStringList{R"(GroupSelected("Group 00"))"});
  EXPECT_EQ(Bar()->value(), 0);

  recorder_.Clear();
  QPushButton* third = Button(2);
  Send(third, QEvent::MouseButtonPress, 40, Qt::LeftButton);
  // The strip follows the whole movement, the threshold included: with a drag distance of 10 the
  // pointer goes from 40 to -30 and the scroll value becomes 70, not 60.
  Send(third, QEvent::MouseMove, 40 - distance - 60, Qt::LeftButton);
  EXPECT_EQ(Bar()->value(), distance + 60);
  // The drag has to take back the button's pressed state, or the release that follows could still
  // click it and select the group.
  EXPECT_FALSE(third->isDown());
  Send(third, QEvent::MouseButtonRelease, 40 - distance - 60, Qt::NoButton);
  EXPECT_EQ(recorder_.Lines(), QStringList{});
  EXPECT_FALSE(third->isChecked());
}

TEST_F(ContactGroupBarDragTest, AFastDragGlidesOnAndStops) {
  QWidget* viewport = bar_->ScrollArea()->viewport();
  Send(viewport, QEvent::MouseButtonPress, 250, Qt::LeftButton);
  Send(viewport, QEvent::MouseMove, 240, Qt::LeftButton);  // past the drag distance
  NextMillisecond();
  Send(viewport, QEvent::MouseMove, -150, Qt::LeftButton);
  // Read before the release, so that any later increase comes from the glide and not from the drag
  // itself.
  const int released = Bar()->value();
  Send(viewport, QEvent::MouseButtonRelease, -150, Qt::NoButton);
  EXPECT_TRUE(bar_->Gliding());
  // The glide advances only while events are processed, so the test runs the loop until it ends by
  // itself.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !bar_->Gliding(); }));
  EXPECT_GT(Bar()->value(), released);
  EXPECT_EQ(recorder_.Lines(), QStringList{});
}

TEST(ContactGroupBarLookTest, BothSchemes) {
  ASSERT_NE(testsupport::App(), nullptr);
  ContactGroupFilterBar bar;
  bar.SetGroups(Groups({{"Work", 1}, {"Family", 1}, {"Very long group name", 1}}));
  bar.resize(420, 40);
  for (const auto& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    testsupport::SaveRendered(&bar, std::string("contact-group-bar-") + scheme.name);
  }
  // The scheme is set for no particular widget and outlives this bar, so the loop's last choice is
  // replaced by scheme 1 for whatever runs next.
  testsupport::SetScheme(1);
}

}  // namespace
