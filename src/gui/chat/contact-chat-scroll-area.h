#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QHash>
#include <QPointer>
#include <QString>

#include <json/value.h>

#include "gui/chat/chat-scroll-area-base.h"

#include "gui/chat/contact-chat-message.h"

class QLayoutItem;
class QSpacerItem;
class QTimer;

// The message list of the private chat: received and own messages, own ones pending until the
// contact acknowledges them, sender headers shared within the hour, pages of history put above
// without moving the view, the privacy notice and the end-of-history line.
// Only the rows near the view have widgets: the others are their messages' data and a spacer of
// the height the row had when it was last shown, estimated again from the text alone after the
// width changes and corrected when the row is shown.
class ContactChatScrollArea : public ChatScrollAreaBase {
  Q_OBJECT

 public:
  explicit ContactChatScrollArea(QWidget* parent = nullptr);
  ~ContactChatScrollArea() override;

  // False when a message with the same "id" has been shown before. index -1 appends.
  bool AddMessage(const Json::Value& record, bool sent, int index);
  void AddPendingMessage(const Json::Value& record);
  // One page of history, oldest first, above everything shown.
  void AddHistoryMessages(const std::vector<Json::Value>& records);
  void MarkDelivered(const QString& id);
  void MarkPendingNotSent();
  void MarkPendingWaitingOnline();
  void ShowPrivacyNotice();
  void ShowNoMoreHistory();
  int ContentHeight() const;
  void ScrollToBottom();

  // For the window's tests and screenshots: the bubble of a message, and the widget of an item
  // of the message column; a row away from the view gets its widget for them.
  ContactChatMessage* Message(const QString& id);
  QWidget* RowWidget(int index);
  bool IsPending(const QString& id) const { return pending_.contains(id); }
  int RowCount() const;
  // Rows that have widgets now.
  int RowWidgets() const;
  // Rows without widgets whose height was measured at another width than the present one.
  int DeferredRows() const;
  // Takes the oldest message out of the list: a benchmark keeps its row count with it.
  void RemoveOldestMessage();

 signals:
  void ScrollNearTop();

 private slots:
  void OnScrollValueChanged(int value);
  void OnScrollRangeChanged();

 protected:
  void BeforeWidthChange() override;

 private:
  struct Row {
    QString id;
    QString text;
    bool sent = false;
    bool codeBlock = false;
    bool header = false;
    QString email;
    QString username;
    int64_t time = 0;
    ContactChatMessage::Status status = ContactChatMessage::Status::kNone;
    // Exactly one of the two: the row's widget near the view, a spacer away from it.
    QWidget* widget = nullptr;
    QPointer<ContactChatMessage> bubble;
    QSpacerItem* spacer = nullptr;
    // The row's height beyond its text's (header, padding, status line), and the width the
    // spacer's height was measured or estimated at.
    int extra = 0;
    int width = 0;
  };

  enum class Take { kTaken, kKept, kUnsettled };

  // Whether a message of this sender and time starts a new sender group (and becomes its head).
  bool StartsHeader(const QString& email, int64_t timestamp);
  QWidget* MakeSenderHeader(const Row& row);
  QWidget* MakeRowWidget(Row& row);
  void GiveWidget(Row& row);
  // Replaces the row's widget by a spacer of its height, when the row is laid out for the
  // present width and holds nothing of the user's (copy button, focus, a selection).
  Take TakeWidget(Row& row);
  void SetStatus(Row& row, ContactChatMessage::Status status);
  Row* RowOfItem(const QLayoutItem* item) const;
  int ColumnWidth() const;
  // The row's place in the column widget, which lies at the top of the scrolled content.
  QRect RowRect(const Row& row) const;
  // Whether a row lies within `margin` viewport heights above or below the view.
  bool NearView(const Row& row, double margin) const;
  // Gives widgets to the rows within half a viewport height of the view.
  void ShowRowsNearView();
  void QueueRowsNearView();
  // Takes the widgets of rows farther than two viewport heights from the view.
  void QueueDrop();
  void DropRowsAwayFromView();
  void EstimateRowsInIdleStep();

  std::vector<std::unique_ptr<Row>> rows_;  // top to bottom
  QHash<QString, Row*> shown_;
  QHash<QString, Row*> pending_;
  int64_t lastHeaderTime_ = 0;
  int lastMaximum_ = 0;
  QMetaObject::Connection topReport_;
  bool showingRows_ = false;
  bool nearViewQueued_ = false;
  QTimer* dropTimer_ = nullptr;
  int dropRetries_ = 0;
  QTimer* estimateTimer_ = nullptr;
};
