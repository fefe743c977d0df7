#pragma once

#include <QList>

#include <json/value.h>

class NativeSessionControlBar;
class NCChatPanelWidget;
class NCSessionBarWidget;

// The viewer session's chat as the session bar controller keeps it: the chat panel, whether its
// dock is open, and the messages that came while it was closed, counted on every bar. The
// panel's requests leave through the controller's signals. Main thread only.
class SessionBarChat {
 public:
  // `bars` is the controller's list of every bar; the controller outlives this.
  SessionBarChat(NCSessionBarWidget* owner, const QList<NativeSessionControlBar*>& bars)
      : owner_(owner), bars_(bars) {}
  ~SessionBarChat();

  // Made once the controller has its bars and participant list.
  void CreatePanel();
  NCChatPanelWidget* Panel() const { return chat_panel; }
  bool IsOpen() const { return chat_open; }
  int UnreadChatCount() const { return unread_chat_count; }

  // A participant's message and file: shown when the sender is in the participant list, counted
  // while the dock is closed (a file also from someone the list does not hold).
  void OnChatMessage(const Json::Value& message);
  void OnChatFile(const Json::Value& message);
  void SetOpen(bool open);
  // Every bar's badge stops blinking and its chat entry drops the count.
  void ClearUnread();
  // A new bar shows the count kept so far.
  void SyncBar(NativeSessionControlBar* bar) const;

 private:
  void CountUnread();

  NCSessionBarWidget* owner_;
  const QList<NativeSessionControlBar*>& bars_;
  NCChatPanelWidget* chat_panel = nullptr;
  bool chat_open = false;
  int unread_chat_count = 0;
};
