/*
 * Shows the private chat's messages while keeping real widgets only for rows near the view or in
 * use. Each message is a Row that outlives its widget: TakeWidget replaces a settled widget with a
 * spacer of the same height, and GiveWidget builds it again from the Row. Scrolling first gives
 * widgets to rows coming near and then queues the removal of those far away. After a width change,
 * spacers get estimated heights in short timer steps. The column may also hold labels, so a column
 * index is not an index into rows_.
 */
#include "gui/chat/contact-chat-scroll-area.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QLocale>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/chat/contact-chat-message.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/labels.h"

namespace {

// Measured from the time of the last header, not from the previous message; see StartsHeader.
constexpr int64_t kGroupSeconds = 3600;
// Once a resize has stopped this long, the rows without widgets get heights for the new width,
// a few at a time.
constexpr int kEstimateDelayMs = 200;
// Time budget of one step, checked before each row, so a single long row can overrun it.
constexpr int kEstimateStepMs = 4;
// Rows away from the view that are still being laid out are looked at again this often.
constexpr int kDropRetryMs = 50;
// 20 tries at 50 ms apart make about one second; QueueDrop starts the count afresh.
constexpr int kDropRetries = 20;

// A message row's item in the column: its widget carries the id, its spacer stands in for it.
bool IsMessageItem(QLayoutItem* item) {
  // Any spacer counts as a message, so no spacer may be added to the column for mere spacing.
  // Labels such as the one from ShowNoMoreHistory carry no id and are not counted.
  if (item->spacerItem()) return true;
  return item->widget() && item->widget()->property("id").isValid();
}

// Any whole number, clamped to 64 bits; a record without one is stamped now.
int64_t Timestamp(const Json::Value& record) {
  const Json::Value& member = record["timestamp"];
  if (member.isInt64()) return member.asInt64();
  if (member.isUInt64()) return static_cast<int64_t>(std::min<Json::UInt64>(member.asUInt64(), INT64_MAX));
  return QDateTime::currentSecsSinceEpoch();
}

// Evaluated when a header is built. A row whose widget is rebuilt after midnight therefore changes
// from the time alone to date and time.
QString ShownTime(int64_t seconds) {
  const QDateTime time = QDateTime::fromSecsSinceEpoch(seconds);
  const QLocale locale = QLocale::system();
  if (time.date() == QDate::currentDate()) return locale.toString(time.time(), QLocale::ShortFormat);
  return locale.toString(time, QLocale::ShortFormat);
}

}  // namespace

ContactChatScrollArea::ContactChatScrollArea(QWidget* parent) : ChatScrollAreaBase(parent, false) {
  VLOG(kLogVerbose) << "ContactChatScrollArea: create";
  // The connection is kept so that ShowNoMoreHistory can cut this one slot and leave the other
  // handlers of valueChanged in place.
  topReport_ = connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
                       &ContactChatScrollArea::OnScrollValueChanged);
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
          &ContactChatScrollArea::OnScrollRangeChanged);

  dropTimer_ = new QTimer(this);
  dropTimer_->setSingleShot(true);
  connect(dropTimer_, &QTimer::timeout, this, &ContactChatScrollArea::DropRowsAwayFromView);
  estimateTimer_ = new QTimer(this);
  estimateTimer_->setSingleShot(true);
  connect(estimateTimer_, &QTimer::timeout, this, &ContactChatScrollArea::EstimateRowsInIdleStep);
  // Rows get their widgets before a scroll shows them; the others go once the view has moved.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    ShowRowsNearView();
    QueueDrop();
  });
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
    // Queued rather than done at once, since the range can change in the middle of a layout pass,
    // where swapping items would disturb the column being laid out.
    QueueRowsNearView();
    QueueDrop();
  });
}

ContactChatScrollArea::~ContactChatScrollArea() = default;

int ContactChatScrollArea::RowCount() const { return MessageColumn()->count(); }

// The index is a position in the column, labels included, and -1 appends. A record whose id is
// already shown changes nothing and returns false.
bool ContactChatScrollArea::AddMessage(const Json::Value& record, bool sent, int index) {
  const QString id = JsonMembers(record).QStringOf("id");
  if (shown_.contains(id)) return false;

  auto row = std::make_unique<Row>();
  row->id = id;
  row->text = JsonMembers(record).QStringOf("message");
  row->sent = sent;
  row->codeBlock = JsonMembers(record).Bool("code_block", false);
  row->email = JsonMembers(record).QStringOf("email");
  row->username = JsonMembers(record).QStringOf("username");
  row->time = Timestamp(record);
  // StartsHeader moves the grouping state on, so it is called once per row and only after the
  // duplicate check.
  row->header = StartsHeader(row->email, row->time);
  QWidget* widget = MakeRowWidget(*row);
  // Taken before the pointer is moved into rows_. The Row itself stays where it is on the heap
  // when the vector grows or shifts, so shown_ and pending_ can hold plain pointers to it.
  Row* added = row.get();

  if (index == -1) {
    // Done before the row goes in: the view then stands at the old maximum, and
    // OnScrollRangeChanged carries it along by the growth, which keeps it at the end.
    ScrollToBottom();
    RemoveInfoLabel();
    MessageColumn()->addWidget(widget);
    rows_.push_back(std::move(row));
  } else {
    // Translates the column index into one for rows_ by counting the message items above it. With
    // a label at 0 and messages at 1 and 2, index 3 becomes 2.
    int above = 0;
    for (int i = 0; i < index && i < MessageColumn()->count(); ++i)
      above += IsMessageItem(MessageColumn()->itemAt(i)) ? 1 : 0;
    MessageColumn()->insertWidget(index, widget);
    rows_.insert(rows_.begin() + above, std::move(row));
  }
  // Shown now rather than by the layout's queued show: until then the column counts it out of
  // its size, and the owner measures that size to know whether the view is full.
  widget->show();
  shown_.insert(id, added);
  QueueDrop();
  return true;
}

void ContactChatScrollArea::AddPendingMessage(const Json::Value& record) {
  // A duplicate must not become pending, as its row may already have been delivered.
  if (!AddMessage(record, true, -1)) return;
  const QString id = JsonMembers(record).QStringOf("id");
  pending_.insert(id, shown_.value(id));
}

// Puts the records above everything shown, the first one topmost. Header grouping starts afresh
// for the batch, because its rows don't follow on from the newest message.
void ContactChatScrollArea::AddHistoryMessages(const std::vector<Json::Value>& records) {
  const QString savedSender = lastSender;
  const int64_t savedTime = lastHeaderTime_;
  lastSender.clear();
  lastHeaderTime_ = 0;
  int position = 0;
  for (const Json::Value& record : records) {
    Json::Value copy = record;
    const bool sent = JsonMembers(copy).Bool("sent", false);
    copy.removeMember("sent");
    // A skipped duplicate takes no place in the column, so the position stays.
    if (AddMessage(copy, sent, position)) ++position;
  }
  // The next live message is compared with the newest header at the bottom, so that state comes
  // back after the batch. If the chat had no sender before, the batch's own last header stays in
  // force and the next live message can join its group.
  if (!savedSender.isEmpty() && lastHeaderTime_ != 0) {
    lastSender = savedSender;
    lastHeaderTime_ = savedTime;
  }
}

// An id that is unknown or already delivered is ignored. Once removed from pending_, the row is no
// longer touched by the two methods below.
void ContactChatScrollArea::MarkDelivered(const QString& id) {
  auto found = pending_.find(id);
  if (found == pending_.end()) return;
  SetStatus(**found, ContactChatMessage::Status::kNone);
  pending_.erase(found);
}

// The rows stay pending, so a later call can still mark them as waiting or delivered.
void ContactChatScrollArea::MarkPendingNotSent() {
  for (Row* row : pending_) SetStatus(*row, ContactChatMessage::Status::kNotSent);
}

void ContactChatScrollArea::MarkPendingWaitingOnline() {
  for (Row* row : pending_) SetStatus(*row, ContactChatMessage::Status::kWaitingForContact);
}

void ContactChatScrollArea::SetStatus(Row& row, ContactChatMessage::Status status) {
  // Stored before GiveWidget runs, since MakeRowWidget takes the status for the new bubble from
  // the row.
  row.status = status;
  // The status line changes the row's height: a row without a widget gets one, and is measured
  // again when it goes.
  if (row.bubble) {
    row.bubble->SetStatus(status);
  } else {
    GiveWidget(row);
  }
}

void ContactChatScrollArea::ShowPrivacyNotice() {
  SetInfoLabel(
      tr("We respect your privacy. Any messages you send are end to end encrypted, only you and "
         "your contact can read them. Your chat history is stored locally."));
}

void ContactChatScrollArea::ShowNoMoreHistory() {
  // From here on, reaching the top no longer emits ScrollNearTop.
  disconnect(topReport_);
  auto* label = new QLabel(tr("No more chat history to load."), this);
  label->setFont(FontManager::RegularFont(14));
  label->setStyleSheet(ColorManager::Instance()->ResolveTokens(
      ".QLabel { background-color: transparent; color:@textSecondary; }"));
  label->setWordWrap(true);
  label->setContentsMargins(0, 10, 0, 10);
  MessageColumn()->insertWidget(0, label);
}

int ContactChatScrollArea::ContentHeight() const {
  return MessageColumn()->sizeHint().height();
}

void ContactChatScrollArea::ScrollToBottom() {
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Returns null for an unknown id. The bubble may be deleted once the event loop runs the queued
// drop, so callers must not keep the pointer.
ContactChatMessage* ContactChatScrollArea::Message(const QString& id) {
  Row* row = shown_.value(id);
  if (!row) return nullptr;
  if (row->spacer) GiveWidget(*row);
  return row->bubble;
}

// The index counts column items, so a label is returned as it is; an index out of range gives
// null.
QWidget* ContactChatScrollArea::RowWidget(int index) {
  QLayoutItem* item = MessageColumn()->itemAt(index);
  if (!item) return nullptr;
  if (item->widget()) return item->widget();
  Row* row = RowOfItem(item);
  if (!row) return nullptr;
  GiveWidget(*row);
  return row->widget;
}

int ContactChatScrollArea::RowWidgets() const {
  return static_cast<int>(
      std::ranges::count_if(rows_, [](const std::unique_ptr<Row>& row) { return row->widget; }));
}

// Counts the spacers whose height belongs to another width than the current one;
// EstimateRowsInIdleStep goes on until this reaches zero.
int ContactChatScrollArea::DeferredRows() const {
  const int width = ColumnWidth();
  return static_cast<int>(std::ranges::count_if(rows_, [width](const std::unique_ptr<Row>& row) {
    return row->spacer && row->width != width;
  }));
}

void ContactChatScrollArea::RemoveOldestMessage() {
  if (rows_.empty()) return;
  Row& row = *rows_.front();
  QLayoutItem* item = row.spacer;
  if (row.widget) {
    // The copy button is shared between rows and would be deleted along with this one.
    ReclaimCopyButton(row.widget);
    item = MessageColumn()->itemAt(MessageColumn()->indexOf(row.widget));
  }
  // Deleting a widget's layout item leaves the widget alive, hence the separate delete below. For
  // a spacer the item is the spacer itself, and row.widget is null.
  delete MessageColumn()->takeAt(MessageColumn()->indexOf(item));
  delete row.widget;
  // Both maps point to the Row, so its entries go before the erase frees it.
  pending_.remove(row.id);
  shown_.remove(row.id);
  rows_.erase(rows_.begin());
}

void ContactChatScrollArea::OnScrollValueChanged(int value) {
  // Only a list that can scroll has a top to reach: while a layout shrinks the range to
  // nothing, the value falls to the minimum without the user scrolling.
  QScrollBar* bar = verticalScrollBar();
  if (value == bar->minimum() && bar->maximum() > bar->minimum()) emit ScrollNearTop();
}

void ContactChatScrollArea::OnScrollRangeChanged() {
  const int maximum = verticalScrollBar()->maximum();
  // Keeps the distance to the bottom. If history above raises the maximum from 500 to 900 while
  // the value is 0, the value becomes 400 and the same messages stay in view.
  verticalScrollBar()->setValue(verticalScrollBar()->value() + maximum - lastMaximum_);
  lastMaximum_ = maximum;
}

bool ContactChatScrollArea::StartsHeader(const QString& email, int64_t timestamp) {
  // With a header at 0 seconds, messages of the same sender at 1800 and 3599 join it, and one at
  // 3600 starts a new header. The absolute difference also covers a timestamp earlier than the
  // header's.
  if (email == lastSender && std::llabs(timestamp - lastHeaderTime_) < kGroupSeconds) return false;
  lastSender = email;
  lastHeaderTime_ = timestamp;
  return true;
}

QWidget* ContactChatScrollArea::MakeSenderHeader(const Row& message) {
  auto* header = new QWidget;
  header->setContentsMargins(2, 5, 0, 10);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* avatar = new AvatarWidget(QSize(32, 32), false, header);
  avatar->SetUser(message.email, message.username, Qt::transparent, false);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* name = new ElidedLabel(header);
  name->setObjectName("sender_name");
  name->setFont(FontManager::RegularFont(15));
  name->SetText(message.username);
  auto* time = new QLabel(ShownTime(message.time), header);
  time->setObjectName("sender_time");
  time->setFont(FontManager::RegularFont(13));
  time->setTextFormat(Qt::PlainText);
  column->addWidget(name, 0, Qt::AlignLeft | Qt::AlignVCenter);
  column->addWidget(time, 0, Qt::AlignLeft | Qt::AlignVCenter);
  row->addWidget(avatar);
  row->addLayout(column);
  // The callback uses both labels through plain pointers; they are children of the same header and
  // are deleted together with it.
  ColorManager::Subscribe(
      name,
      [name, time] {
        ColorManager* colors = ColorManager::Instance();
        name->SetColor(QColor(colors->Color(PaletteColor::TextPrimary)));
        time->setStyleSheet(colors->ResolveTokens(".QLabel { color:@textSecondary; }"));
      },
      true);
  return header;
}

// Builds the widget and records it in the row, but leaves the column and row.spacer to the caller.
QWidget* ContactChatScrollArea::MakeRowWidget(Row& row) {
  auto* bubble = new ContactChatMessage(row.sent, row.text, row.codeBlock, nullptr);
  bubble->setContentsMargins(7, 0, 0, 0);
  // Set before the bubble is fitted below, so that the status line is already part of it.
  if (row.status != ContactChatMessage::Status::kNone) bubble->SetStatus(row.status);
  // Wrapped at its width before the column sizes the row, so that the row comes in at its
  // height instead of growing or shrinking a layout pass later.
  if (isVisible() && ColumnWidth() > 0) {
    bubble->resize(ColumnWidth(), bubble->height());
    bubble->FitTextArea();
  }
  connect(bubble, &ChatMessageBubble::OnMessageEnterEventSignal, this,
          &ContactChatScrollArea::OnMessageEnterEvent);

  auto* widget = new QWidget;
  auto* rowLayout = new QVBoxLayout(widget);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(0);
  if (row.header) rowLayout->addWidget(MakeSenderHeader(row), 0, Qt::AlignLeft);
  rowLayout->addWidget(bubble);
  widget->setProperty("id", row.id);
  row.widget = widget;
  row.bubble = bubble;
  return widget;
}

void ContactChatScrollArea::GiveWidget(Row& row) {
  if (!row.spacer) return;
  // The spacer marks the row's place, so its index is looked up before it is deleted. row.spacer
  // is then cleared at once, because a row stands in the column either as a widget or as a spacer.
  const int index = MessageColumn()->indexOf(row.spacer);
  QWidget* widget = MakeRowWidget(row);
  delete MessageColumn()->takeAt(index);
  row.spacer = nullptr;
  MessageColumn()->insertWidget(index, widget);
  widget->show();
  // Given for a caller away from the view, it goes again once measured.
  QueueDrop();
}

// kUnsettled means that the height can't be trusted yet and a later try may succeed; kKept means
// that the widget is in use or absent, and no retry is asked for.
ContactChatScrollArea::Take ContactChatScrollArea::TakeWidget(Row& row) {
  QWidget* widget = row.widget;
  ContactChatMessage* bubble = row.bubble;
  if (!widget || !bubble) return Take::kKept;
  // Laid out for its width: its height is that of its contents at that width.
  const int width = widget->width();
  if (!widget->isVisible() || bubble->width() != width ||
      widget->height() != widget->sizeHint().height() || !bubble->IsWrappedForWidth()) {
    return Take::kUnsettled;
  }
  // The shared copy button, the keyboard focus and a text selection would all be lost with the
  // widget, so such a row keeps it.
  if (widget->isAncestorOf(CopyButton())) return Take::kKept;
  QWidget* focus = QApplication::focusWidget();
  if (focus && widget->isAncestorOf(focus)) return Take::kKept;
  if (bubble->TextArea()->textCursor().hasSelection()) return Take::kKept;

  // Read back from the bubble, whose status may have been set directly by a caller of Message.
  row.status = bubble->CurrentStatus();
  row.width = width;
  const int height = widget->height();
  // The part of the height that is not text, such as header, margins and status line. At height
  // 120 with 80 of text it is 40; if the text needs 60 at a new width, the row is estimated at
  // 100.
  row.extra = height - ChatMessageBubble::TextHeight(row.text, row.codeBlock, width, font());
  const int index = MessageColumn()->indexOf(widget);
  delete MessageColumn()->takeAt(index);
  row.spacer = new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
  MessageColumn()->insertItem(index, row.spacer);
  row.widget = nullptr;
  delete widget;
  // The measured width can already be out of date during a resize, so an estimate is scheduled. A
  // running timer is left alone, so that taking many rows doesn't put it off.
  if (width != ColumnWidth() && !estimateTimer_->isActive()) estimateTimer_->start(kEstimateDelayMs);
  return Take::kTaken;
}

ContactChatScrollArea::Row* ContactChatScrollArea::RowOfItem(const QLayoutItem* item) const {
  for (const std::unique_ptr<Row>& row : rows_) {
    // Without the null check, a row that stands as a spacer would match any item that has no
    // widget.
    if (row->spacer == item || (row->widget && row->widget == item->widget())) return row.get();
  }
  return nullptr;
}

int ContactChatScrollArea::ColumnWidth() const {
  const QMargins margins = MessageColumn()->contentsMargins();
  return viewport()->width() - margins.left() - margins.right();
}

// Reads positions from the last layout pass, so callers activate the column first.
QRect ContactChatScrollArea::RowRect(const Row& row) const {
  return row.widget ? row.widget->geometry() : row.spacer->geometry();
}

// The margin is in viewport heights. With a height of 600, a scroll value of 1000 and a margin of
// 0.5, rows touching 700 to 1900 are near.
bool ContactChatScrollArea::NearView(const Row& row, double margin) const {
  const int height = viewport()->height();
  const int top = verticalScrollBar()->value() - static_cast<int>(margin * height);
  const int bottom = verticalScrollBar()->value() + height + static_cast<int>(margin * height);
  const QRect rect = RowRect(row);
  return rect.bottom() >= top && rect.top() <= bottom;
}

void ContactChatScrollArea::ShowRowsNearView() {
  // Laying out the column can move the scroll bar, which calls this method again; the flag stops
  // that.
  if (showingRows_ || !isVisible()) return;
  showingRows_ = true;
  MessageColumn()->activate();
  for (const std::unique_ptr<Row>& row : rows_) {
    // Widgets come within half a viewport height but go only beyond two, so small scrolls back and
    // forth don't rebuild the same rows.
    if (row->spacer && NearView(*row, 0.5)) GiveWidget(*row);
  }
  showingRows_ = false;
}

void ContactChatScrollArea::QueueRowsNearView() {
  if (nearViewQueued_) return;
  nearViewQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the call, so that a request made while the rows are being shown is queued
    // anew.
    nearViewQueued_ = false;
    ShowRowsNearView();
  });
}

void ContactChatScrollArea::QueueDrop() {
  dropRetries_ = 0;
  // Restarting the single-shot timer merges many calls into one drop, which runs after the current
  // event.
  dropTimer_->start(0);
}

void ContactChatScrollArea::DropRowsAwayFromView() {
  if (!isVisible() || showingRows_) return;
  MessageColumn()->activate();
  bool unsettled = false;
  for (const std::unique_ptr<Row>& row : rows_) {
    // TakeWidget stands left of the || below, so that it still runs for the remaining rows after
    // one was unsettled.
    if (row->widget && !NearView(*row, 2))
      unsettled = TakeWidget(*row) == Take::kUnsettled || unsettled;
  }
  // Rows still being laid out are measured once they have settled.
  if (unsettled && dropRetries_++ < kDropRetries) dropTimer_->start(kDropRetryMs);
}

void ContactChatScrollArea::BeforeWidthChange() {
  // The rows still have the old width's layout and heights: all but those near the view give
  // up their widgets now, so that only those are wrapped again at each step of a resize.
  if (isVisible()) {
    MessageColumn()->activate();
    for (const std::unique_ptr<Row>& row : rows_) {
      if (row->widget && !NearView(*row, 0.5)) TakeWidget(*row);
    }
  }
  // Each further width change restarts the delay, so estimating waits until the resize has paused.
  estimateTimer_->start(kEstimateDelayMs);
  QueueRowsNearView();
}

void ContactChatScrollArea::EstimateRowsInIdleStep() {
  // Rows near the view get real widgets first and need no estimate.
  ShowRowsNearView();
  // The newest rows first: a chat is mostly read at its end.
  const int width = ColumnWidth();
  QElapsedTimer step;
  step.start();
  bool changed = false;
  for (auto row = rows_.rbegin(); row != rows_.rend() && step.elapsed() < kEstimateStepMs; ++row) {
    if (!(*row)->spacer || (*row)->width == width) continue;
    // Uses the same text measurement as TakeWidget did for row.extra, so only the change in the
    // text's height affects the result.
    const int height = (*row)->extra +
                       ChatMessageBubble::TextHeight((*row)->text, (*row)->codeBlock, width, font());
    (*row)->spacer->changeSize(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
    (*row)->width = width;
    changed = true;
  }
  // A layout doesn't notice a spacer's changeSize by itself; one invalidate covers all rows of
  // this step.
  if (changed) MessageColumn()->invalidate();
  // A zero timeout returns to the event loop between steps, so input is still handled while many
  // rows remain.
  if (DeferredRows() > 0) estimateTimer_->start(0);
}
