/*
 * Keeps a scrolling column of chat rows, one layout item per entry, and limits what it costs to
 * resize and to grow. AppendEntry wraps an entry's widgets in a row, adds it to messageColumn_ and
 * trims the old end; trimming and clearing both leave item 0 alone. When the width changes, rows
 * far from the view get their layouts switched off and go into deferredRows_, which scrolling,
 * range changes and an idle timer then drain. One copy button serves all code blocks by becoming a
 * child of the bubble last entered, so it has to be taken back before that bubble's row is
 * deleted.
 */
#include "gui/chat/chat-scroll-area-base.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/chat/chat-message-bubble.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

constexpr int kMaximumItems = 501;
// Once a resize has stopped this long, the rows it left behind are laid out, a few per step.
constexpr int kIdleLayoutDelayMs = 200;
// The time is checked between rows, so a single slow row can still run past this budget.
constexpr int kIdleLayoutStepMs = 4;
// The left and right margins of messageColumn_ together, 20 + 20; the two places must change
// together.
constexpr int kColumnSideMargins = 40;
constexpr const char kSecondaryLabelSheet[] =
    ".QLabel { background-color: transparent; color:@textSecondary; }";

// Takes the item out of the layout and deletes its widget and nested layout.
void DeleteItem(QLayoutItem* item, bool later) {
  if (QWidget* widget = item->widget()) {
    if (later) {
      // Hiding and detaching make the row vanish at once, while the object itself lives until
      // control returns to the event loop, so a handler still running inside it can finish.
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    } else {
      delete widget;
    }
  }
  if (QLayout* layout = item->layout()) {
    if (later) {
      layout->setParent(nullptr);
      layout->deleteLater();
    } else {
      delete layout;
    }
    return;  // the layout was the item
  }
  // A widget's item is only a wrapper that does not own the widget, so it is freed separately.
  delete item;
}

}  // namespace

ChatScrollAreaBase::ChatScrollAreaBase(QWidget* parent, bool followRange) : QScrollArea(parent) {
  VLOG(kLogVerbose) << "ChatScrollAreaBase: create";
  setContentsMargins(0, 0, 0, 0);
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(true);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
  setMinimumHeight(190);

  contentWidget_ = new QWidget(this);
  columnWidget_ = new QWidget(contentWidget_);
  messageColumn_ = new QVBoxLayout(columnWidget_);
  messageColumn_->setContentsMargins(20, 0, 20, 0);
  messageColumn_->setSpacing(0);
  messageColumn_->setAlignment(Qt::AlignTop);
  auto* contentLayout = new QVBoxLayout(contentWidget_);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(0);
  contentLayout->addWidget(columnWidget_);
  // The stretch takes the spare height, so a short conversation stays at the top of the view.
  contentLayout->addStretch(1);
  setWidget(contentWidget_);

  copyButton_ = new QPushButton(this);
  copyButton_->setFixedSize(16, 16);
  copyButton_->setFlat(true);
  copyButton_->setFocusPolicy(Qt::NoFocus);
  copyButton_->setIconSize(QSize(16, 16));
  copyButton_->setCursor(Qt::PointingHandCursor);
  copyButton_->installEventFilter(this);
  copyButton_->hide();
  connect(copyButton_, &QPushButton::clicked, this,
          &ChatScrollAreaBase::PutCodeBlockContentInClipboard);

  idleLayout_ = new QTimer(this);
  idleLayout_->setSingleShot(true);
  connect(idleLayout_, &QTimer::timeout, this, &ChatScrollAreaBase::LayOutRowsInIdleStep);
  // Rows come near the view by scrolling, and when the rows around them change height.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
          &ChatScrollAreaBase::LayOutRowsNearView);
  // Queued, not direct: the range can change in the middle of a layout pass, and laying rows out
  // there would alter heights within that same pass.
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
          &ChatScrollAreaBase::QueueRowsNearView);

  if (followRange) {
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &ChatScrollAreaBase::RangeChangedScrollBar);
  }
  // ApplyTheme uses contentWidget_ and copyButton_ without a null check, so both must exist before
  // this.
  ColorManager::Subscribe(this, [this] { ApplyTheme(); }, true);
}

ChatScrollAreaBase::~ChatScrollAreaBase() { VLOG(kLogVerbose) << "ChatScrollAreaBase: destroy"; }

QString ChatScrollAreaBase::SessionPrivacyNotice() {
  return tr("We respect your privacy. Messages and files you send are encrypted on your side, "
            "only you and the group can read them.");
}

void ChatScrollAreaBase::SetInfoLabel(const QString& text) {
  if (infoLabel_) return;
  infoLabel_ = new QLabel(text, columnWidget_);
  infoLabel_->setFont(FontManager::RegularFont(13));
  infoLabel_->setWordWrap(true);
  infoLabel_->setContentsMargins(0, 10, 0, 10);
  infoLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  infoLabel_->setStyleSheet(ColorManager::Instance()->ResolveTokens(kSecondaryLabelSheet));
  // Index 0 is the place that TrimMessages and Clear pass over, so the label outlives both.
  messageColumn_->insertWidget(0, infoLabel_);
  FitInfoLabel();
}

void ChatScrollAreaBase::RemoveInfoLabel() {
  if (!infoLabel_) return;
  messageColumn_->removeWidget(infoLabel_);
  infoLabel_->hide();
  infoLabel_->deleteLater();
  // Clearing the pointer lets a later SetInfoLabel create a new label.
  infoLabel_ = nullptr;
}

void ChatScrollAreaBase::RememberScrolledToBottom() {
  // Must be taken before content is added, since a new row raises the maximum. At 800 of 800, a
  // row that makes the maximum 900 moves the view to 900; a reader at 500 stays at 500.
  atBottom_ = verticalScrollBar()->value() == verticalScrollBar()->maximum();
}

void ChatScrollAreaBase::RangeChangedScrollBar(int, int) {
  if (atBottom_) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void ChatScrollAreaBase::TrimMessages() {
  while (messageColumn_->count() > kMaximumItems) {
    QLayoutItem* item = messageColumn_->takeAt(1);
    // The button may be a child of this row and would be deleted along with it.
    if (QWidget* row = item->widget()) ReclaimCopyButton(row);
    DeleteItem(item, true);
  }
}

void ChatScrollAreaBase::Clear() {
  // The rows below are deleted immediately, children included, so the button must leave its bubble
  // first. For the same reason Clear must not be called from a handler of one of the rows.
  copyButton_->setParent(this);
  copyButton_->hide();
  FollowCodeBubble(nullptr);
  while (messageColumn_->count() > 1) DeleteItem(messageColumn_->takeAt(1), false);
  lastSender.clear();
}

QLabel* ChatScrollAreaBase::CreateCliNote(int leftMargin) {
  auto* note = new QLabel(tr("Sent from the command-line tool"));
  note->setFont(FontManager::RegularFont(12));
  note->setTextFormat(Qt::PlainText);
  note->setContentsMargins(leftMargin, 2, 0, 0);
  ColorManager::Subscribe(
      note,
      [note] { note->setStyleSheet(ColorManager::Instance()->ResolveTokens(kSecondaryLabelSheet)); },
      true);
  return note;
}

void ChatScrollAreaBase::OnMessageEnterEvent() {
  // sender() is set only while a signal is being delivered, so a direct call does nothing.
  auto* bubble = qobject_cast<ChatMessageBubble*>(sender());
  if (!bubble) return;
  copyButton_->setParent(bubble);
  // A copy of the text, so that the button does not depend on the bubble to fill the clipboard.
  codeText_ = bubble->Message();
  FollowCodeBubble(bubble);
  PlaceCopyButton(bubble);
}

void ChatScrollAreaBase::FollowCodeBubble(ChatMessageBubble* bubble) {
  if (bubble == currentCodeBubble_) return;
  // The pointers are guarded because a followed widget may have been destroyed since.
  for (const QPointer<QWidget>& widget : followed_) {
    if (widget) widget->removeEventFilter(this);
  }
  followed_.clear();
  currentCodeBubble_ = bubble;
  if (!bubble) return;
  // Climbs from the text area up to, but not including, the bubble. A text area inside one frame
  // gives two followed widgets, as a move of either shifts the corner.
  for (QWidget* widget = bubble->TextArea(); widget && widget != bubble;
       widget = widget->parentWidget()) {
    widget->installEventFilter(this);
    followed_.emplace_back(widget);
  }
}

void ChatScrollAreaBase::PlaceCopyButton(ChatMessageBubble* bubble) {
  QPoint corner = bubble->TextTopRight();
  // Subclasses may nest the text area; the button is the bubble's child.
  QWidget* textParent = bubble->TextArea()->parentWidget();
  if (textParent != bubble) corner = textParent->mapTo(bubble, corner);
  // With the text area's right edge at 400 and its top at 0, the 16 px button lands at x = 400 -
  // 16 - 5 = 379, y = 5.
  copyButton_->move(corner.x() - copyButton_->width() - 5, corner.y() + 5);
  copyButton_->show();
  copyButton_->raise();
}

void ChatScrollAreaBase::PutCodeBlockContentInClipboard() {
  QApplication::clipboard()->setText(codeText_, QClipboard::Clipboard);
  if (currentCodeBubble_) {
    // The button's position is in the bubble's coordinates; the notice wants the text area's.
    const QPoint anchor = currentCodeBubble_->TextArea()->mapFrom(currentCodeBubble_.data(),
                                                                   copyButton_->pos());
    currentCodeBubble_->ShowCopiedNotice(anchor);
  }
}

bool ChatScrollAreaBase::eventFilter(QObject* watched, QEvent* event) {
  // The bubble's layouts move and size its text area whenever they settle, which may be long
  // after the list's last resize: the button follows the text area itself.
  if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && currentCodeBubble_ &&
      !copyButton_->isHidden() && copyButton_->parentWidget() == currentCodeBubble_ &&
      std::ranges::find(followed_, watched) != followed_.end()) {
    // Moving the button sends no move or resize to a followed widget, so this does not loop. A
    // hidden button is left out above because placing it would also show it.
    PlaceCopyButton(currentCodeBubble_);
  }
  if (watched == copyButton_ &&
      (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
    copyHovered_ = event->type() == QEvent::Enter;
    TintCopyButton();
  }
  return QScrollArea::eventFilter(watched, event);
}

void ChatScrollAreaBase::resizeEvent(QResizeEvent* event) {
  // The first resize has no valid old width and a change of height alone wraps nothing anew, so
  // neither defers rows. The call precedes the base handler, which passes the new width on to the
  // content.
  if (event->oldSize().width() > 0 && event->oldSize().width() != event->size().width())
    BeforeWidthChange();
  QScrollArea::resizeEvent(event);
  if (!deferredRows_.empty()) {
    QueueRowsNearView();
    // Each further resize restarts the wait, so the idle work begins only after the last one.
    idleLayout_->start(kIdleLayoutDelayMs);
  }
  FitInfoLabel();
}

void ChatScrollAreaBase::BeforeWidthChange() { DeferRowsAwayFromView(); }

void ChatScrollAreaBase::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  contentWidget_->setStyleSheet(
      colors->ResolveTokens(".QWidget { border: 0px; background-color:@surface; }"));
  if (infoLabel_) infoLabel_->setStyleSheet(colors->ResolveTokens(kSecondaryLabelSheet));
  copyButton_->setStyleSheet(
      ".QPushButton { border:none; background-color:transparent; outline:none; }");
  TintCopyButton();
  setStyleSheet(colors->ResolveTokens(
      "QScrollBar:vertical { background:@surface; width:10px; margin:0px; }"
      "QScrollBar::handle:vertical { background:@border; border-radius:5px; min-height:24px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height:0px; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background:transparent; }"));
}

void ChatScrollAreaBase::TintCopyButton() {
  copyButton_->setIcon(TintableIcon(":/chat/copy", QSize(16, 16))
                           .ToThemedIcon(copyHovered_ ? PaletteColor::IconHover : PaletteColor::Icon));
}

void ChatScrollAreaBase::FitInfoLabel() {
  const int width = viewport()->width() - kColumnSideMargins;
  // A wrapped label's height depends on its width: a 340 px viewport leaves 300 px for the text. A
  // width of zero or less, before the list has a real size, is ignored.
  if (infoLabel_ && width > 0) infoLabel_->setMinimumHeight(infoLabel_->heightForWidth(width));
}

void ChatScrollAreaBase::ReclaimCopyButton(QWidget* row) {
  if (!currentCodeBubble_ || !row->isAncestorOf(copyButton_)) return;
  copyButton_->setParent(this);
  copyButton_->hide();
  FollowCodeBubble(nullptr);
}

void ChatScrollAreaBase::AppendEntry(QWidget* header, QWidget* body, int bottom, int above,
                                     int below) {
  // The layouts make header and body children of the row, and the row a child of the column
  // widget, so deleting the row frees the whole entry.
  auto* row = new QWidget;
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, bottom);
  layout->setSpacing(0);
  if (header) {
    if (above > 0) layout->addSpacing(above);
    layout->addWidget(header, 0, Qt::AlignLeft);
    if (below > 0) layout->addSpacing(below);
  }
  layout->addWidget(body);
  messageColumn_->addWidget(row);
  row->show();
  TrimMessages();
}

void ChatScrollAreaBase::LayOutSenderHeader(QWidget* header, QWidget* avatar, QWidget* name,
                                            QWidget* time, const QMargins& margins) {
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(name, 0, Qt::AlignLeft | Qt::AlignVCenter);
  column->addWidget(time, 0, Qt::AlignLeft | Qt::AlignVCenter);
  // The header must not have a layout yet, as a widget accepts only one.
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(margins);
  row->setSpacing(10);
  row->addWidget(avatar);
  row->addLayout(column);
}

bool ChatScrollAreaBase::IsNearView(const QWidget* row) const {
  const QWidget* view = viewport();
  // mapTo needs the view to be an ancestor; a row outside it counts as near, so it is never
  // deferred.
  if (!view->isAncestorOf(row)) return true;
  const int top = row->mapTo(view, QPoint(0, 0)).y();
  const int margin = view->height();
  // For a view 600 high, an 80 px row at y = -650 ends at -570 and is near, while one at y = 1300
  // lies beyond 1200 and is not.
  return top + row->height() >= -margin && top <= view->height() + margin;
}

int ChatScrollAreaBase::DeferredRows() const {
  return static_cast<int>(std::ranges::count_if(
      deferredRows_, [](const QPointer<QWidget>& row) { return !row.isNull(); }));
}

void ChatScrollAreaBase::DeferRowsAwayFromView() {
  // A row whose layout is off takes its new size alone; its bubbles keep theirs. Its minimum
  // width, left to the old layout, would hold the column wider than a narrowed view.
  for (int i = 0; i < messageColumn_->count(); ++i) {
    QWidget* row = messageColumn_->itemAt(i)->widget();
    QLayout* layout = row ? row->layout() : nullptr;
    // A disabled layout means the row is already in deferredRows_, so it is not added twice. A row
    // with a minimum width of its own is passed over, because LayOutRow resets that width to 0.
    if (!layout || !layout->isEnabled() || row->minimumWidth() != 0 || !row->isVisible() ||
        IsNearView(row)) {
      continue;
    }
    layout->setEnabled(false);
    row->setMinimumWidth(1);
    deferredRows_.emplace_back(row);
  }
}

void ChatScrollAreaBase::LayOutRow(QWidget* row) {
  if (!row || !row->layout() || row->layout()->isEnabled()) return;
  // Enabling comes first, since a disabled layout ignores activate; invalidate drops the sizes
  // cached for the old width.
  row->layout()->setEnabled(true);
  row->layout()->invalidate();
  row->layout()->activate();
  // Only now: before, the row's minimum would be that of its old, wider text.
  row->setMinimumWidth(0);
}

void ChatScrollAreaBase::QueueRowsNearView() {
  if (deferredRows_.empty() || nearViewQueued_) return;
  nearViewQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    // Many range changes in one turn of the event loop share one pass. The flag is cleared before
    // the pass, so changes the pass itself causes can queue another.
    nearViewQueued_ = false;
    LayOutRowsNearView();
  });
}

void ChatScrollAreaBase::LayOutRowsNearView() {
  // The predicate does the work as well: rows destroyed meanwhile are dropped, near ones are laid
  // out and dropped, the others stay.
  std::erase_if(deferredRows_, [this](const QPointer<QWidget>& row) {
    if (!row) return true;
    if (!IsNearView(row)) return false;
    LayOutRow(row);
    return true;
  });
}

void ChatScrollAreaBase::LayOutRowsInIdleStep() {
  LayOutRowsNearView();
  // The newest rows first: a chat is mostly read at its end.
  QElapsedTimer step;
  step.start();
  while (!deferredRows_.empty() && step.elapsed() < kIdleLayoutStepMs) {
    LayOutRow(deferredRows_.back());
    deferredRows_.pop_back();
  }
  // A zero timeout lets pending input and painting run between steps; a resize in the meantime
  // puts the same timer back to the full delay.
  if (!deferredRows_.empty()) idleLayout_->start(0);
}
