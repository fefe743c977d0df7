// The search bar driven with real keys and clicks on a display of the test's own.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "contacts-test-support.h"
#include "gui/contacts/search-bar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "support/process-events.h"
#include "support/widget-app.h"
#include "support/signal-recorder.h"

namespace contactstest {
namespace {

using testsupport::ProcessEventsUntil;

QString Searched(const QString& pattern) { return "SearchContact(\"" + pattern + "\")"; }

// The bar in a dialog, where an Escape that the bar lets through would close the dialog.
class SearchBarTest : public OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dialog_ = std::make_unique<QDialog>();
    auto* layout = new QVBoxLayout(dialog_.get());
    bar_ = new SearchBarWidget(dialog_.get());
    layout->addWidget(bar_);
    dialog_->resize(320, 60);
    recorder_.RecordEverySignal(bar_);
    ASSERT_TRUE(ShowActive(dialog_.get()));
    lineEdit_ = bar_->findChild<QLineEdit*>();
    clearButton_ = bar_->findChild<QPushButton*>();
    ASSERT_TRUE(lineEdit_ && clearButton_);
  }

  bool Focus() {
    lineEdit_->setFocus();
    return ProcessEventsUntil([&] { return lineEdit_->hasFocus(); });
  }

  // The frame's border colour, one pixel inside its left edge at mid height.
  QColor Border() {
    QWidget* frame = lineEdit_->parentWidget();
    return PixelAt(frame, 0, frame->height() / 2);
  }

  std::unique_ptr<QDialog> dialog_;
  SearchBarWidget* bar_ = nullptr;
  QLineEdit* lineEdit_ = nullptr;
  QPushButton* clearButton_ = nullptr;
  testsupport::SignalRecorder recorder_;
};

TEST_F(SearchBarTest, TypingReportsEachTextAndEscapeEmptiesOnceThenIsStillConsumed) {
  ASSERT_TRUE(Focus());
  ASSERT_TRUE(Xdo("type --delay 30 ab"));
  ASSERT_TRUE(recorder_.WaitForCount(2));
  EXPECT_EQ(recorder_.Lines(), QStringList({Searched("a"), Searched("ab")}));
  EXPECT_TRUE(clearButton_->isVisible());

  recorder_.Clear();
  ASSERT_TRUE(Xdo("key Escape"));
  ASSERT_TRUE(recorder_.WaitForCount(1));
  EXPECT_EQ(recorder_.Lines(), QStringList({Searched("")}));
  EXPECT_FALSE(clearButton_->isVisible());
  EXPECT_TRUE(dialog_->isVisible());

  // On the empty line Escape sends nothing and still does not reach the dialog. A later key
  // shows that the Escape has been handled by then.
  recorder_.Clear();
  ASSERT_TRUE(Xdo("key Escape"));
  ASSERT_TRUE(Xdo("type x"));
  ASSERT_TRUE(recorder_.WaitForCount(1));
  EXPECT_EQ(recorder_.Lines(), QStringList({Searched("x")}));
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), 0);
}

TEST_F(SearchBarTest, ClearButtonEmptiesTheLine) {
  ASSERT_TRUE(Focus());
  ASSERT_TRUE(Xdo("type --delay 30 jo"));
  ASSERT_TRUE(recorder_.WaitForCount(2));
  ASSERT_TRUE(ProcessEventsUntil([&] { return clearButton_->isVisible(); }));
  recorder_.Clear();
  ASSERT_TRUE(ClickAt(clearButton_, clearButton_->rect().center()));
  ASSERT_TRUE(recorder_.WaitForCount(1));
  EXPECT_EQ(recorder_.Lines(), QStringList({Searched("")}));
  EXPECT_TRUE(lineEdit_->text().isEmpty());
  EXPECT_FALSE(clearButton_->isVisible());
}

// Clicks on the magnifying glass and on the frame's left padding.
class SearchBarClickTest : public SearchBarTest, public ::testing::WithParamInterface<int> {};

TEST_P(SearchBarClickTest, ClickMovesTheFocusInAndTheBorderFollowsIt) {
  auto* focusTaker = new QPushButton("elsewhere", dialog_.get());
  dialog_->layout()->addWidget(focusTaker);
  focusTaker->setFocus();
  ASSERT_TRUE(ProcessEventsUntil([&] { return focusTaker->hasFocus(); }));
  const QColor accent(ColorManager::Instance()->Color(PaletteColor::Accent));
  const QColor border(ColorManager::Instance()->Color(PaletteColor::Border));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Border() == border; }));

  QWidget* frame = lineEdit_->parentWidget();
  QWidget* target = GetParam() == 0 ? static_cast<QWidget*>(bar_->findChild<QLabel*>()) : frame;
  const QPoint point = GetParam() == 0 ? target->rect().center() : QPoint(4, frame->height() / 2);
  ASSERT_TRUE(ClickAt(target, point));
  ASSERT_TRUE(ProcessEventsUntil([&] { return lineEdit_->hasFocus(); }));
  EXPECT_TRUE(ProcessEventsUntil([&] { return Border() == accent; })) << Border().name().toStdString();
  // Two pixels of accent: the focused border is 2 px wide.
  EXPECT_EQ(PixelAt(frame, 1, frame->height() / 2), accent);

  ASSERT_TRUE(ClickAt(focusTaker, focusTaker->rect().center()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !lineEdit_->hasFocus(); }));
  EXPECT_TRUE(ProcessEventsUntil([&] { return Border() == border; }));
  EXPECT_NE(PixelAt(frame, 1, frame->height() / 2), accent);
}

INSTANTIATE_TEST_SUITE_P(IconAndPadding, SearchBarClickTest, ::testing::Values(0, 1));

TEST_F(SearchBarTest, RepeatSearchOnAnEmptyLineSendsTheEmptyPattern) {
  bar_->RepeatSearch();
  EXPECT_EQ(recorder_.Lines(), QStringList({Searched("")}));
  EXPECT_FALSE(clearButton_->isVisible());

  ASSERT_TRUE(Focus());
  ASSERT_TRUE(Xdo("type q"));
  ASSERT_TRUE(recorder_.WaitForCount(2));
  bar_->RepeatSearch();
  EXPECT_EQ(recorder_.Lines().last(), Searched("q"));
}

TEST_F(SearchBarTest, DisabledBarShowsThePanelBackgroundAndTheThinBorder) {
  bar_->SetSearchEnabled(false);
  QWidget* frame = lineEdit_->parentWidget();
  ColorManager* colors = ColorManager::Instance();
  EXPECT_TRUE(ProcessEventsUntil([&] {
    return PixelAt(frame, frame->width() / 2, 3) == QColor(colors->Color(PaletteColor::Panel));
  }));
  EXPECT_EQ(Border(), QColor(colors->Color(PaletteColor::Border)));
  EXPECT_NE(PixelAt(frame, 1, frame->height() / 2), QColor(colors->Color(PaletteColor::Border)));
  EXPECT_FALSE(lineEdit_->isEnabled());
}

// The bar makes its field when it first shows, shown itself or with its parent; a search and a
// disabling before then report and look as on a bar made at once.
TEST(SearchBarMaking, NothingIsMadeUntilTheBarShowsAndThenItIsAsIfMadeAtOnce) {
  ASSERT_NE(testsupport::App(), nullptr);
  for (const bool viaParent : {false, true}) {
    for (const bool enabled : {true, false}) {
      SCOPED_TRACE(std::string(viaParent ? "with its parent" : "itself") +
                   (enabled ? ", enabled" : ", disabled"));
      QWidget late, early;
      SearchBarWidget* lateBar = new SearchBarWidget(&late);
      SearchBarWidget* earlyBar = new SearchBarWidget(&early);
      for (QWidget* window : {&late, &early}) {
        // Neither active: the active one's field would take the focus and its accent border.
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->resize(320, 40);
        window->setLayout(new QVBoxLayout);
      }
      late.layout()->addWidget(lateBar);
      early.layout()->addWidget(earlyBar);
      ASSERT_NE(earlyBar->LineEdit(), nullptr);
      testsupport::SignalRecorder lateSignals, earlySignals;
      lateSignals.RecordEverySignal(lateBar);
      earlySignals.RecordEverySignal(earlyBar);
      for (SearchBarWidget* bar : {lateBar, earlyBar}) {
        bar->SetSearchEnabled(enabled);
        bar->RepeatSearch();
        bar->ClearSearchContactLineEdit();
      }
      EXPECT_TRUE(lateBar->findChildren<QWidget*>().isEmpty());
      EXPECT_EQ(lateSignals.Lines(), earlySignals.Lines());
      EXPECT_EQ(lateSignals.Lines(), QStringList({Searched("")}));
      if (!viaParent) lateBar->show();
      for (QWidget* window : {&late, &early}) {
        window->show();
        ASSERT_TRUE(testsupport::WaitExposed(window));
      }
      ASSERT_NE(lateBar->findChild<QLineEdit*>(), nullptr);
      EXPECT_TRUE(lateBar->LineEdit()->isVisible());
      EXPECT_EQ(lateBar->LineEdit()->isEnabled(), enabled);
      EXPECT_TRUE(ProcessEventsUntil(
          [&] { return late.grab().toImage() == early.grab().toImage(); }));
    }
  }
}

}  // namespace
}  // namespace contactstest
