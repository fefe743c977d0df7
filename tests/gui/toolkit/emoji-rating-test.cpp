/*
 * Drives the emoji rating row with real pointer moves and clicks and compares its caption, button
 * looks and reported ratings. The fixture puts the widget in a window on the test's own display
 * and records each report as text. Pointer input arrives asynchronously, so a step sends its
 * input, processes events until the expected caption and report count appear, and only then checks
 * the rest.
 */
#include "gui/toolkit/emoji-rating.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/toolkit/color-manager.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::ProcessEventsUntil;

QString PaletteText(PaletteColor color) { return ColorManager::Instance()->Color(color); }

// The look a button's sheet gives it.
std::string Look(const QPushButton* button) {
  // The sheet is compared with the palette as it is now. A sheet left over from the other scheme
  // gives "?": the accent is #7848df in light and #7f5be8 in dark.
  const QString sheet = button->styleSheet();
  if (sheet.contains("border:2px solid " + PaletteText(Accent)) &&
      sheet.contains("background-color:" + PaletteText(NeutralHoverBg))) {
    return "selected";
  }
  if (sheet.contains("border:2px solid " + PaletteText(Border))) return "hovered";
  if (sheet.contains("border:2px solid transparent")) return "plain";
  return "?";
}

class EmojiRatingTest : public toolkittest::OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // tested here before a window is made.
    if (IsSkipped() || HasFatalFailure()) return;
    toolkittest::ResetScheme(ColorManager::kLight);
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    // The wide margin gives the pointer places in the window that are off the row, such as (2, 2)
    // and (5, 5).
    layout->setContentsMargins(30, 30, 30, 30);
    rating_ = new EmojiRatingWidget();
    layout->addWidget(rating_);
    window_->move(100, 100);
    QObject::connect(rating_, &EmojiRatingWidget::RatingClickedSignal,
                     [this](const QString& title, int index, int count) {
                       // Title, index and count become one string, for example "Ok 3/5".
                       clicks_.push_back(title.toStdString() + " " + std::to_string(index) + "/" +
                                         std::to_string(count));
                     });
    // Global positions are worked out from the shown window, so it must be up before a test moves
    // the pointer.
    ASSERT_TRUE(toolkittest::WaitExposed(window_.get()));
  }
  // Destroys the window, and the rating widget it owns, before the base fixture's members such as
  // display_ go.
  void TearDown() override { window_.reset(); }

  // Returns the move as text, so that callers can append a click or a second move and send all of
  // it in one Xdo call.
  std::string At(QWidget* widget, int x, int y) {
    const QPoint global = widget->mapToGlobal(QPoint(x, y));
    return "mousemove --sync " + std::to_string(global.x()) + " " + std::to_string(global.y());
  }
  bool Xdo(const std::string& arguments) { return toolkittest::Xdo(display_, arguments); }
  // Counts from 1, like the buttons' "index" property: Button(5) is Buttons().at(4), and 0 is not
  // a valid index.
  QPushButton* Button(int index) { return rating_->Buttons().at(index - 1); }

  std::unique_ptr<QWidget> window_;
  EmojiRatingWidget* rating_ = nullptr;
  std::vector<std::string> clicks_;
};

TEST_F(EmojiRatingTest, TheRowIsFiveFlatEmojisOverACaption) {
  const char* titles[] = {"Unusable", "Poor", "Ok", "Good", "Excellent"};
  const char32_t emojis[] = {0x1F621, 0x1F641, 0x1F610, 0x1F642, 0x1F60D};
  ASSERT_EQ(rating_->Buttons().size(), 5);
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    QPushButton* button = Button(i);
    // These code points lie above 0xFFFF and take two UTF-16 units each in a QString, hence the
    // conversion from one UCS-4 character.
    EXPECT_EQ(button->text(), QString::fromUcs4(&emojis[i - 1], 1));
    EXPECT_EQ(button->property("title").toString(), titles[i - 1]);
    EXPECT_EQ(button->property("index").toInt(), i);
    EXPECT_EQ(button->size(), QSize(48, 48));
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(button->font().pointSize(), 24);
    EXPECT_EQ(Look(button), "plain");
  }
  EXPECT_TRUE(rating_->TitleLabel()->text().isEmpty());
  EXPECT_GT(rating_->TitleLabel()->y(), Button(1)->y() + 48);
}

// The pointer's moves and clicks, step by step: caption, looks and reports.
TEST_F(EmojiRatingTest, HoverAndClicksFollowTheTable) {
  // The steps build on each other. With 3 selected and the pointer on 2, the caption is "Poor" and
  // the looks are ".hs.."; leaving the row brings back "Ok", the selected title. A second click on
  // the selected button reports again.
  const struct {
    int over;        // the button the pointer moves to; 0: off the row
    bool click;
    const char* caption;
    const char* looks;  // of the five buttons: s selected, h hovered, . plain
    std::vector<std::string> clicks;  // every report so far
  } kSteps[] = {
      {3, false, "Ok", "..h..", {}},
      {3, true, "Ok", "..s..", {"Ok 3/5"}},
      {0, false, "Ok", "..s..", {"Ok 3/5"}},
      {2, false, "Poor", ".hs..", {"Ok 3/5"}},
      {0, false, "Ok", "..s..", {"Ok 3/5"}},
      {1, true, "Unusable", "s....", {"Ok 3/5", "Unusable 1/5"}},
      {5, true, "Excellent", "....s", {"Ok 3/5", "Unusable 1/5", "Excellent 5/5"}},
      {5, true, "Excellent", "....s",
       {"Ok 3/5", "Unusable 1/5", "Excellent 5/5", "Excellent 5/5"}},
      {4, false, "Good", "...hs",
       {"Ok 3/5", "Unusable 1/5", "Excellent 5/5", "Excellent 5/5"}},
      {0, false, "Excellent", "....s",
       {"Ok 3/5", "Unusable 1/5", "Excellent 5/5", "Excellent 5/5"}},
  };
  int step = 0;
  for (const auto& s : kSteps) {
    SCOPED_TRACE("step " + std::to_string(step++));
    // From a point of the window between the moves, so every move is new to --sync.
    QWidget* target = s.over ? static_cast<QWidget*>(Button(s.over)) : window_.get();
    // (24, 24) is the middle of a 48 by 48 button, and (5, 5) lies in the window's margin.
    const std::string move = s.over ? At(target, 24, 24) : At(target, 5, 5);
    ASSERT_TRUE(Xdo(At(window_.get(), 2, 2) + " " + move + (s.click ? " click 1" : "")));
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return rating_->TitleLabel()->text() == s.caption && clicks_.size() == s.clicks.size();
    })) << rating_->TitleLabel()->text().toStdString() << " " << clicks_.size();
    EXPECT_EQ(clicks_, s.clicks);
    std::string looks;
    for (int i = 1; i <= 5; ++i) {
      const std::string look = Look(Button(i));
      looks += look == "selected" ? 's' : look == "hovered" ? 'h' : look == "plain" ? '.' : '?';
    }
    EXPECT_EQ(looks, s.looks);
  }
  // The selected border on the screen, in the palette's accent.
  EXPECT_EQ(toolkittest::PixelAt(Button(5), 0, 24), QColor(PaletteText(Accent)));

  // A new scheme re-colours the caption and the borders.
  toolkittest::ResetScheme(ColorManager::kDark);
  // Look now compares with the dark palette, so "selected" proves the sheet was rebuilt.
  EXPECT_EQ(Look(Button(5)), "selected");
  EXPECT_TRUE(rating_->TitleLabel()->styleSheet().contains(PaletteText(TextPrimary)));
  toolkittest::ResetScheme(ColorManager::kLight);

  // Init forgets everything without a report; leaving a button then empties the caption.
  rating_->Init();
  EXPECT_TRUE(rating_->TitleLabel()->text().isEmpty());
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(Look(Button(i)), "plain");
  ASSERT_TRUE(Xdo(At(Button(2), 24, 24)));
  ASSERT_TRUE(ProcessEventsUntil([&] { return rating_->TitleLabel()->text() == "Poor"; }));
  ASSERT_TRUE(Xdo(At(window_.get(), 5, 5)));
  // With no rating left, there is no selected title to return to.
  ASSERT_TRUE(ProcessEventsUntil([&] { return rating_->TitleLabel()->text().isEmpty(); }));
  // Still the four reports of the table: neither Init nor hovering adds one.
  EXPECT_EQ(clicks_.size(), 4u);
}

}  // namespace
