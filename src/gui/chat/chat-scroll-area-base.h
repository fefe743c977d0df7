#pragma once

#include <vector>

#include <QMargins>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include "gui/chat/chat-message-bubble.h"

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

// The scrolling message list every chat view is built on: a column of rows (oldest first)
// with an optional info text at the top, the copy button of the code block under the pointer,
// the "Copied" notice, the rule that keeps a reader at the bottom there, trimming to 500 rows,
// emptying and the command-line tool's note. Subclasses build the rows.
class ChatScrollAreaBase : public QScrollArea {
  Q_OBJECT

 public:
  ChatScrollAreaBase(QWidget* parent, bool followRange);
  ~ChatScrollAreaBase() override;

  // Creates the info label with this text at the top; once there, it keeps its first text.
  void SetInfoLabel(const QString& text);
  // The info text of the session chats.
  static QString SessionPrivacyNotice();
  void RemoveInfoLabel();
  QLabel* InfoLabel() const { return infoLabel_; }
  void RememberScrolledToBottom();
  // Keeps the message column at 501 items at most (the first item and the 500 newest rows).
  void TrimMessages();
  // Empties the list but for its first item.
  void Clear();
  // The note under a message that came from the command-line tool.
  QLabel* CreateCliNote(int leftMargin);
  void PlaceCopyButton(ChatMessageBubble* bubble);
  void ApplyTheme();

  // Rows whose layout waits for a resize of the list to reach them.
  int DeferredRows() const;

  QVBoxLayout* MessageColumn() const { return messageColumn_; }
  QPushButton* CopyButton() const { return copyButton_; }
  ChatMessageBubble* CurrentCodeBubble() const { return currentCodeBubble_; }

 protected slots:
  void RangeChangedScrollBar(int min, int max);
  void PutCodeBlockContentInClipboard();
  void OnMessageEnterEvent();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Called when the list's width is about to change, the rows still laid out for the old one.
  // By default rows away from the view keep their layout until they come near it.
  virtual void BeforeWidthChange();
  // Hands the copy button back to the list, hidden, when it sits inside `row`.
  void ReclaimCopyButton(QWidget* row);
  // Appends one entry as one row, so that trimming takes whole entries: `header` (when there is
  // one, with `above` and `below` pixels around it), then `body`, then `bottom` pixels.
  void AppendEntry(QWidget* header, QWidget* body, int bottom, int above = 0, int below = 0);
  // Lays out a sender header: the avatar, then the name over the time, within `margins`.
  static void LayOutSenderHeader(QWidget* header, QWidget* avatar, QWidget* name, QWidget* time,
                                 const QMargins& margins);

  // The sender of the newest row that got a sender header.
  QString lastSender;

 private:
  // The copy button's bubble: its text area and the widgets between it and the bubble are
  // watched, as their moves and resizes carry the corner the button sits in.
  void FollowCodeBubble(ChatMessageBubble* bubble);
  void TintCopyButton();
  void FitInfoLabel();
  // Re-wrapping every bubble at each step of a resize costs far more than a frame. While the
  // list is resized, rows beyond a screen from the view keep their layout (and so their
  // bubbles' wrapping and height): they are laid out as they come near the view, and the rest
  // in short steps once the resizing has stopped.
  // Within one viewport height above or below the view.
  bool IsNearView(const QWidget* row) const;
  void DeferRowsAwayFromView();
  void LayOutRow(QWidget* row);
  void LayOutRowsNearView();
  void QueueRowsNearView();
  void LayOutRowsInIdleStep();

  QLabel* infoLabel_ = nullptr;
  QWidget* columnWidget_ = nullptr;
  QVBoxLayout* messageColumn_ = nullptr;
  QWidget* contentWidget_ = nullptr;
  QPushButton* copyButton_ = nullptr;
  bool copyHovered_ = false;
  bool atBottom_ = false;
  QPointer<ChatMessageBubble> currentCodeBubble_;
  std::vector<QPointer<QWidget>> followed_;
  QString codeText_;
  bool nearViewQueued_ = false;
  std::vector<QPointer<QWidget>> deferredRows_;
  QTimer* idleLayout_ = nullptr;
};
