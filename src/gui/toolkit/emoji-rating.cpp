/*
 * Lets the user pick one of five emojis and reports the choice by signal. Each button carries its
 * translated title and its number as properties, which the event filter and the click handler read
 * back, so no lookup in kRatings is needed later. The look follows from selected_ and hovered_
 * alone: whoever changes one of them must call UpdateButtonStyles afterwards.
 */
#include "gui/toolkit/emoji-rating.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"

namespace {

struct Rating {
  const char* emoji;  // UTF-8
  const char* title;
};

// The macro only marks a title for translation; tr() in the constructor translates it. Its context
// must stay the class name, or tr() would not find the text. The order sets the numbers the signal
// reports.
constexpr Rating kRatings[] = {
    {"\U0001F621", QT_TRANSLATE_NOOP("EmojiRatingWidget", "Unusable")},
    {"\U0001F641", QT_TRANSLATE_NOOP("EmojiRatingWidget", "Poor")},
    {"\U0001F610", QT_TRANSLATE_NOOP("EmojiRatingWidget", "Ok")},
    {"\U0001F642", QT_TRANSLATE_NOOP("EmojiRatingWidget", "Good")},
    {"\U0001F60D", QT_TRANSLATE_NOOP("EmojiRatingWidget", "Excellent")},
};

// Sent along with each choice as the top of the scale, so it must equal the number of entries in
// kRatings.
constexpr int kRatingsCount = 5;

}  // namespace

EmojiRatingWidget::EmojiRatingWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "EmojiRatingWidget: create";
  setAttribute(Qt::WA_StyledBackground, false);
  QFont emojiFont;
  emojiFont.setPointSize(24);
  // The general font covers some of these faces in black and white; the colour font comes first.
  emojiFont.setFamilies({QStringLiteral("Noto Color Emoji"), emojiFont.family()});

  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setAlignment(Qt::AlignCenter);
  row->setSpacing(0);
  // Numbers start at 1: "Unusable" is 1, "Excellent" is 5.
  int index = 1;
  for (const Rating& rating : kRatings) {
    // Made without a parent; setLayout() below hands the buttons and the title label to this
    // widget, which then owns them.
    auto* button = new QPushButton(QString::fromUtf8(rating.emoji));
    button->setFont(emojiFont);
    button->setFixedSize(48, 48);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setProperty("title", tr(rating.title));
    button->setProperty("index", index++);
    button->installEventFilter(this);
    connect(button, &QPushButton::clicked, this, &EmojiRatingWidget::EmojiClicked);
    buttons_.append(button);
    row->addWidget(button);
  }

  titleLabel_ = new QLabel();
  titleLabel_->setFont(FontManager::SemiBoldFont(14));
  titleLabel_->setAlignment(Qt::AlignCenter);

  auto* column = new QVBoxLayout();
  column->setContentsMargins(0, 0, 0, 0);
  column->setAlignment(Qt::AlignTop);
  column->setSpacing(5);
  column->addLayout(row);
  column->addWidget(titleLabel_, 0, Qt::AlignCenter);
  setLayout(column);
  // Comes last because it styles the title label and walks through buttons_.
  ApplyTheme();
}

EmojiRatingWidget::~EmojiRatingWidget() { VLOG(kLogVerbose) << "EmojiRatingWidget: destroy"; }

void EmojiRatingWidget::ApplyTheme() {
  titleLabel_->setStyleSheet(ColorManager::Instance()->ResolveTokens(
      QStringLiteral(".QLabel { color:@textPrimary; background-color:transparent; }")));
  UpdateButtonStyles();
}

void EmojiRatingWidget::UpdateButtonStyles() {
  const ColorManager* colors = ColorManager::Instance();
  for (QPushButton* button : buttons_) {
    // The choice is tested first, so a chosen button keeps its accent border while the pointer is
    // over it.
    if (button == selected_) {
      button->setStyleSheet(colors->ResolveTokens(QStringLiteral(
          "QPushButton { background-color:@neutralHoverBg; border:2px solid @accent; "
          "border-radius:10px; outline:none; }")));
    } else if (button == hovered_) {
      button->setStyleSheet(colors->ResolveTokens(QStringLiteral(
          "QPushButton { background-color:transparent; border:2px solid @border; "
          "border-radius:10px; outline:none; }")));
    } else {
      // The transparent border keeps every emoji in place in all three looks.
      button->setStyleSheet(QStringLiteral(
          "QPushButton { background-color:transparent; border:2px solid transparent; "
          "border-radius:10px; outline:none; }"));
    }
  }
}

// Returns false throughout, so the buttons still get their events and handle clicks and painting
// themselves.
bool EmojiRatingWidget::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QPushButton*>(watched);
  if (!button) return false;
  if (event->type() == QEvent::Enter) {
    hovered_ = button;
    titleLabel_->setText(button->property("title").toString());
    UpdateButtonStyles();
  } else if (event->type() == QEvent::Leave) {
    // A button clears the hover only if it holds it, so a late Leave does not undo the Enter of
    // another button.
    if (button == hovered_) hovered_ = nullptr;
    // The caption falls back to the chosen title, or to nothing before a choice.
    titleLabel_->setText(selected_ ? selected_->property("title").toString() : QString());
    UpdateButtonStyles();
  }
  return false;
}

void EmojiRatingWidget::EmojiClicked() {
  // sender() is set only while a signal is being delivered. Called directly, the slot ends with no
  // choice and emits nothing.
  selected_ = qobject_cast<QPushButton*>(sender());
  if (!selected_) return;
  UpdateButtonStyles();
  // A click on the third face sends its translated "Ok", 3 and 5. A second click on the same face
  // sends the signal again.
  emit RatingClickedSignal(selected_->property("title").toString(),
                           selected_->property("index").toInt(), kRatingsCount);
}

void EmojiRatingWidget::Init() {
  VLOG(kLogInfo) << "EmojiRatingWidget: initialization of emoji rating";
  selected_ = nullptr;
  hovered_ = nullptr;
  titleLabel_->clear();
  // Both pointers are cleared by now, so every button returns to the plain look.
  UpdateButtonStyles();
}
