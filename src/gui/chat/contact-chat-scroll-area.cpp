#include "gui/chat/contact-chat-scroll-area.h"

#include <cstdlib>

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollBar>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/chat/contact-chat-message.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/labels.h"

namespace {

constexpr int64_t kGroupSeconds = 3600;

// Any whole number, clamped to 64 bits; a record without one is stamped now.
int64_t Timestamp(const Json::Value& record) {
  const Json::Value& member = record["timestamp"];
  if (member.isInt64()) return member.asInt64();
  if (member.isUInt64()) return static_cast<int64_t>(std::min<Json::UInt64>(member.asUInt64(), INT64_MAX));
  return QDateTime::currentSecsSinceEpoch();
}

QString ShownTime(int64_t seconds) {
  const QDateTime time = QDateTime::fromSecsSinceEpoch(seconds);
  const QLocale locale = QLocale::system();
  if (time.date() == QDate::currentDate()) return locale.toString(time.time(), QLocale::ShortFormat);
  return locale.toString(time, QLocale::ShortFormat);
}

}  // namespace

ContactChatScrollArea::ContactChatScrollArea(QWidget* parent) : ChatScrollAreaBase(parent, false) {
  VLOG(kLogVerbose) << "ContactChatScrollArea: create";
  topReport_ = connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
                       &ContactChatScrollArea::OnScrollValueChanged);
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
          &ContactChatScrollArea::OnScrollRangeChanged);
}

ContactChatScrollArea::~ContactChatScrollArea() = default;

int ContactChatScrollArea::RowCount() const { return MessageColumn()->count(); }

bool ContactChatScrollArea::AddMessage(const Json::Value& record, bool sent, int index) {
  const QString id = JsonMembers(record).QStringOf("id");
  if (shown_.contains(id)) return false;

  QWidget* header = MakeSenderHeader(record);
  auto* bubble = new ContactChatMessage(sent, JsonMembers(record).QStringOf("message"),
                                        JsonMembers(record).Bool("code_block", false), nullptr);
  bubble->setContentsMargins(7, 0, 0, 0);
  connect(bubble, &ChatMessageBubble::OnMessageEnterEventSignal, this,
          &ContactChatScrollArea::OnMessageEnterEvent);

  auto* row = new QWidget;
  auto* rowLayout = new QVBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(0);
  if (header) rowLayout->addWidget(header, 0, Qt::AlignLeft);
  rowLayout->addWidget(bubble);

  if (index == -1) {
    ScrollToBottom();
    RemoveInfoLabel();
    MessageColumn()->addWidget(row);
  } else {
    MessageColumn()->insertWidget(index, row);
  }
  // Shown now rather than by the layout's queued show: until then the column counts it out of
  // its size, and the owner measures that size to know whether the view is full.
  row->show();
  row->setProperty("id", id);
  shown_.insert(id, bubble);
  return true;
}

void ContactChatScrollArea::AddPendingMessage(const Json::Value& record) {
  if (!AddMessage(record, true, -1)) return;
  const QString id = JsonMembers(record).QStringOf("id");
  pending_.insert(id, shown_.value(id));
}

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
    if (AddMessage(copy, sent, position)) ++position;
  }
  if (!savedSender.isEmpty() && lastHeaderTime_ != 0) {
    lastSender = savedSender;
    lastHeaderTime_ = savedTime;
  }
}

void ContactChatScrollArea::MarkDelivered(const QString& id) {
  auto found = pending_.find(id);
  if (found == pending_.end()) return;
  if (*found) (*found)->ClearStatus();
  pending_.erase(found);
}

void ContactChatScrollArea::MarkPendingNotSent() {
  for (const QPointer<ContactChatMessage>& bubble : pending_) {
    if (bubble) bubble->ShowNotSent();
  }
}

void ContactChatScrollArea::MarkPendingWaitingOnline() {
  for (const QPointer<ContactChatMessage>& bubble : pending_) {
    if (bubble) bubble->ShowWaitingForContact();
  }
}

void ContactChatScrollArea::ShowPrivacyNotice() {
  SetInfoLabel(
      tr("We respect your privacy. Any messages you send are end to end encrypted, only you and "
         "your contact can read them. Your chat history is stored locally."));
}

void ContactChatScrollArea::ShowNoMoreHistory() {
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

void ContactChatScrollArea::OnScrollValueChanged(int value) {
  // Only a list that can scroll has a top to reach: while a layout shrinks the range to
  // nothing, the value falls to the minimum without the user scrolling.
  QScrollBar* bar = verticalScrollBar();
  if (value == bar->minimum() && bar->maximum() > bar->minimum()) emit ScrollNearTop();
}

void ContactChatScrollArea::OnScrollRangeChanged() {
  const int maximum = verticalScrollBar()->maximum();
  verticalScrollBar()->setValue(verticalScrollBar()->value() + maximum - lastMaximum_);
  lastMaximum_ = maximum;
}

QWidget* ContactChatScrollArea::MakeSenderHeader(const Json::Value& record) {
  const QString email = JsonMembers(record).QStringOf("email");
  const QString username = JsonMembers(record).QStringOf("username");
  const int64_t timestamp = Timestamp(record);
  if (email == lastSender && std::llabs(timestamp - lastHeaderTime_) < kGroupSeconds) return nullptr;
  lastSender = email;
  lastHeaderTime_ = timestamp;

  auto* header = new QWidget;
  header->setContentsMargins(2, 5, 0, 10);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* avatar = new AvatarWidget(QSize(32, 32), false, header);
  avatar->SetUser(email, username, Qt::transparent, false);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* name = new ElidedLabel(header);
  name->setObjectName("sender_name");
  name->setFont(FontManager::RegularFont(15));
  name->SetText(username);
  auto* time = new QLabel(ShownTime(timestamp), header);
  time->setObjectName("sender_time");
  time->setFont(FontManager::RegularFont(13));
  time->setTextFormat(Qt::PlainText);
  column->addWidget(name, 0, Qt::AlignLeft | Qt::AlignVCenter);
  column->addWidget(time, 0, Qt::AlignLeft | Qt::AlignVCenter);
  row->addWidget(avatar);
  row->addLayout(column);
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
