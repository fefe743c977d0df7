/*
 * Builds a search field on demand and reports its text through SearchContactSignal. Typing, the
 * clear button and Escape all end in the line edit's textChanged, so
 * SearchContactLineEditTextChanged is the one place that toggles the clear button and emits;
 * RepeatSearch calls it directly. The child pointers are null until Build has run, which is why
 * methods that can be called earlier test them. An event filter on the frame, icon and line edit
 * steers the focus and keeps focused_, from which the outline is chosen.
 */
#include "gui/contacts/search-bar-widget.h"

#include <QColor>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

constexpr int kIconSize = 17;
constexpr int kClearSize = 15;

}  // namespace

SearchBarWidget::SearchBarWidget(QWidget* parent) : LazyThemedWidget(parent) {
  VLOG(kLogVerbose) << "SearchBarWidget: create";
  // The frame paints the field.
  setAttribute(Qt::WA_StyledBackground, false);
}

void SearchBarWidget::Build() {
  frame_ = new QWidget(this);
  frame_->setFixedHeight(24);
  frame_->setCursor(Qt::IBeamCursor);
  // Lets a press beside the text, on the frame's margins, put the focus into the field.
  frame_->installEventFilter(this);
  auto* shadow = new QGraphicsDropShadowEffect(frame_);
  shadow->setBlurRadius(2);
  shadow->setOffset(0, 1);
  shadow->setColor(QColor(0, 0, 0, 13));
  frame_->setGraphicsEffect(shadow);
  auto* row = new QHBoxLayout(frame_);
  row->setContentsMargins(10, 0, 10, 0);

  searchIcon_ = new QLabel(frame_);
  searchIcon_->setFixedSize(kIconSize, kIconSize);
  searchIcon_->setStyleSheet(".QLabel { background-color:transparent; border:0px; }");
  searchIcon_->setCursor(Qt::IBeamCursor);
  searchIcon_->installEventFilter(this);

  lineEdit_ = new QLineEdit(frame_);
  lineEdit_->setFont(FontManager::RegularFont(14));
  lineEdit_->setFixedHeight(16);
  lineEdit_->setFrame(false);
  lineEdit_->setPlaceholderText(tr("Search or add user"));
  // The filter sees focus changes and Escape before the field handles them.
  lineEdit_->installEventFilter(this);
  connect(lineEdit_, &QLineEdit::textChanged, this,
          &SearchBarWidget::SearchContactLineEditTextChanged);

  clearButton_ = new QPushButton(frame_);
  clearButton_->setContentsMargins(0, 0, 0, 0);
  clearButton_->setIconSize(QSize(kClearSize, kClearSize));
  clearButton_->setFixedSize(kClearSize, kClearSize);
  clearButton_->setStyleSheet(".QPushButton { background-color: transparent; outline: none;}");
  clearButton_->setCursor(Qt::PointingHandCursor);
  clearButton_->hide();
  connect(clearButton_, &QPushButton::clicked, this, &SearchBarWidget::ClearSearchContactLineEdit);

  row->addWidget(searchIcon_);
  row->addWidget(lineEdit_);
  row->addWidget(clearButton_);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame_);
  // A theme call before this point returned early because frame_ was null, so the new widgets get
  // their first styling here.
  ApplyTheme();
}

SearchBarWidget::~SearchBarWidget() { VLOG(kLogVerbose) << "SearchBarWidget: destroy"; }

void SearchBarWidget::SetSearchEnabled(bool enabled) {
  setEnabled(enabled);
  // setEnabled() works before Build too: children made later under a disabled parent are disabled
  // with it. Only the icon needs the widgets.
  if (frame_) UpdateSearchIcon();
}

// Before the field is made nothing can have been typed: the pattern is empty.
void SearchBarWidget::RepeatSearch() {
  // Calls the slot instead of setting the text again, since QLineEdit emits textChanged only when
  // the text differs.
  SearchContactLineEditTextChanged(lineEdit_ ? lineEdit_->text() : QString());
}

void SearchBarWidget::SearchContactLineEditTextChanged(const QString& text) {
  if (clearButton_) clearButton_->setVisible(!text.isEmpty());
  emit SearchContactSignal(text);
}

void SearchBarWidget::ClearSearchContactLineEdit() {
  // clear() on a filled field emits textChanged, which hides the button and sends an empty
  // pattern; on an empty field nothing is sent.
  if (lineEdit_) lineEdit_->clear();
}

void SearchBarWidget::ApplyTheme() {
  if (!frame_) return;
  ColorManager* colors = ColorManager::Instance();
  UpdateFrameStyle();
  lineEdit_->setStyleSheet(colors->ResolveTokens(
      ".QLineEdit { border:0px; background-color:transparent; outline:none; color:@textPrimary; }"));
  // The sheet above names only the colour of typed text; the placeholder takes its own from the
  // palette.
  QPalette palette = lineEdit_->palette();
  palette.setColor(QPalette::All, QPalette::PlaceholderText,
                   QColor(colors->Color(PaletteColor::TextSecondary)));
  lineEdit_->setPalette(palette);
  UpdateSearchIcon();
  clearButton_->setIcon(TintableIcon(":/search/x_circle", QSize(kClearSize, kClearSize))
                            .ToThemedIcon(PaletteColor::TextSecondary));
}

void SearchBarWidget::UpdateFrameStyle() {
  // ".QWidget" matches plain QWidget objects but no subclasses, so the outline stays on the frame
  // and does not reach the label, field or button inside it.
  const char* sheet =
      focused_ ? ".QWidget { background-color:@surface; border:2px solid @accent; border-radius:6px; }"
               : ".QWidget { background-color:@surface; border:1px solid @border; border-radius:6px; } "
                 ".QWidget:disabled { background-color:@panel; border:1px solid @border; }";
  frame_->setStyleSheet(ColorManager::Instance()->ResolveTokens(sheet));
}

void SearchBarWidget::UpdateSearchIcon() {
  const QSize size(kIconSize, kIconSize);
  searchIcon_->setPixmap(TintableIcon(":/search/magnifying_glass", size)
                             .ToThemedIcon(PaletteColor::TextSecondary)
                             .pixmap(size, QIcon::Normal));
}

bool SearchBarWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit_) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      // Set before UpdateFrameStyle, which reads it. The event then goes on to the base class and
      // the field, so the cursor still works.
      focused_ = event->type() == QEvent::FocusIn;
      UpdateFrameStyle();
      UpdateSearchIcon();
    } else if (event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      ClearSearchContactLineEdit();
      // Swallows the key press, so neither the field nor a parent widget acts on Escape as well.
      return true;
    }
  } else if ((watched == frame_ || watched == searchIcon_) &&
             event->type() == QEvent::MouseButtonPress) {
    // The clear button has no filter, so presses on it still reach it and do not end here.
    lineEdit_->setFocus(Qt::OtherFocusReason);
    return true;
  }
  return ThemedWidget::eventFilter(watched, event);
}
