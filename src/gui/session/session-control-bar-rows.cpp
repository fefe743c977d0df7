// The session bar's one or two rows: expanding mode, the width a row needs and the move of the
// share and right groups between the rows.
#include <QEvent>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "gui/session/session-control-bar.h"

namespace {

constexpr int kOneRowHeight = 48;
constexpr int kTwoRowsHeight = 84;
constexpr int kTwoRowsMargin = 10;

}  // namespace

// The early return keeps a repeated call from adding a second stretch. Leaving expanding mode also
// brings both groups back to the first row, since UpdateRows wraps only while expanding.
void SessionControlBar::SetExpanding(bool expanding) {
  if (expanding == IsExpanding()) return;
  setSizePolicy(expanding ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (expanding) {
    // The groups sit centred between the leading stretch and this one.
    trailingStretch_ = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    firstRow_->addSpacerItem(trailingStretch_);
  } else {
    // removeItem takes the spacer out of the layout without freeing it, so the delete is needed.
    firstRow_->removeItem(trailingStretch_);
    delete trailingStretch_;
    trailingStretch_ = nullptr;
  }
  UpdateRows();
}

bool SessionControlBar::ShareGroupOnSecondRow() const {
  return secondRow_->indexOf(shareGroup_) >= 0;
}

bool SessionControlBar::RightGroupOnSecondRow() const {
  return secondRow_->indexOf(rightGroup_) >= 0;
}

// Adds up size hints, not current sizes, so the outcome does not hang on which row a group is in
// now. An entry without width costs no gap either: hints of 100, 200, 0 and 150 with a spacing of
// 8 need 450 + 16 plus the margins.
int SessionControlBar::RowWidth(const QList<QWidget*>& groups) const {
  QList<int> widths{leadingLayout_->sizeHint().width()};
  for (const QWidget* group : groups) widths.append(group->sizeHint().width());
  int sum = 0;
  int counted = 0;
  for (int width : widths) {
    if (width <= 0) continue;
    sum += width;
    ++counted;
  }
  const QMargins margins = firstRow_->contentsMargins();
  return margins.left() + margins.right() + sum + firstRow_->spacing() * std::max(0, counted - 1);
}

void SessionControlBar::UpdateRows() {
  // Moving groups, the new height and the signal's receivers can lead back here; a nested call
  // returns at once.
  if (updatingRows_) return;
  updatingRows_ = true;
  // Share wraps first, and right follows only if device and right still do not fit together. If
  // those two checks need 900 and 600, a width of 900 keeps one row, 700 moves share alone and 500
  // moves both.
  const bool shareSecond =
      IsExpanding() && width() < RowWidth({deviceGroup_, shareGroup_, rightGroup_});
  const bool rightSecond = shareSecond && width() < RowWidth({deviceGroup_, rightGroup_});
  if (shareSecond != ShareGroupOnSecondRow() || rightSecond != RightGroupOnSecondRow()) {
    MoveGroups(shareSecond, rightSecond);
  }
  const int margin = shareSecond ? kTwoRowsMargin : 0;
  mainLayout_->setContentsMargins(0, margin, 0, margin);
  const int wanted = shareSecond ? kTwoRowsHeight : kOneRowHeight;
  if (height() != wanted) {
    setFixedHeight(wanted);
    emit HeightChangedSignal(wanted);
  }
  updatingRows_ = false;
}

// Every call starts by restoring the first row. Share has to return before right, whose position
// is looked up from share's: with share absent, indexOf gives -1 and right would land at the very
// front.
void SessionControlBar::MoveGroups(bool share_second, bool right_second) {
  // Back to the first row in the order device, share, right.
  if (ShareGroupOnSecondRow()) {
    secondRow_->removeWidget(shareGroup_);
    firstRow_->insertWidget(firstRow_->indexOf(deviceGroup_) + 1, shareGroup_);
  }
  if (RightGroupOnSecondRow()) {
    secondRow_->removeWidget(rightGroup_);
    firstRow_->insertWidget(firstRow_->indexOf(shareGroup_) + 1, rightGroup_);
  }
  while (QLayoutItem* item = secondRow_->takeAt(0)) delete item;
  if (!share_second) return;
  secondRow_->addStretch();
  firstRow_->removeWidget(shareGroup_);
  secondRow_->addWidget(shareGroup_);
  if (right_second) {
    firstRow_->removeWidget(rightGroup_);
    secondRow_->addWidget(rightGroup_);
  }
  secondRow_->addStretch();
}

bool SessionControlBar::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest && IsExpanding()) {
    // Deferred: the moves it makes request layouts of their own.
    QMetaObject::invokeMethod(this, [this] { UpdateRows(); }, Qt::QueuedConnection);
  }
  return ThemedWidget::event(event);
}

void SessionControlBar::resizeEvent(QResizeEvent* event) {
  ThemedWidget::resizeEvent(event);
  // UpdateRows sets the height itself, so only a new width calls for another pass.
  if (event->size().width() != event->oldSize().width()) UpdateRows();
}
