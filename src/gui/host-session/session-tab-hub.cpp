// The session tab's chat notices, the session hub with its chat dock, and the toolbar (the
// floating bar, hidden by the tab while the hub or presenters' screen windows are up).

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/chat/session-chat-panel.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/toolkit/notification-manager.h"

// Makes the panel on first use and returns the same one afterwards. The panel's signals are
// connected before ChatPanelMadeSignal goes out, so a receiver gets a panel whose requests already
// leave by the tab. chatPanel_ is set by then too, so a receiver that calls back here does not
// make a second one.
SessionChatPanel* SessionTabWidget::ChatWidget() {
  if (chatPanel_ != nullptr) return chatPanel_;
  VLOG(kLogVerbose) << "SessionTabWidget: make the chat panel";
  using T = SessionTabWidget;
  chatPanel_ = new SessionChatPanel;
  connect(chatPanel_, &SessionChatPanel::LocalUserChatMessageSignal, this,
          &T::OutLocalUserChatMessageSignal);
  connect(chatPanel_, &SessionChatPanel::LocalUserChatFilesSignal, this,
          &T::OutLocalUserChatFilesSignal);
  connect(chatPanel_, &SessionChatPanel::RequestUploadValidateFileSignal, this,
          &T::OutRequestUploadValidateFileSignal);
  connect(chatPanel_, &SessionChatPanel::CancelUploadFileSignal, this,
          &T::OutCancelUploadFileSignal);
  connect(chatPanel_, &SessionChatPanel::OutOpenEmojiPickerSignal, this,
          &T::OutOpenEmojiPickerSignal);
  emit ChatPanelMadeSignal(chatPanel_);
  return chatPanel_;
}

// Only asks: chatDockOpen_ stays as it is until OnChatDockToggled reports the change. The panel is
// made first, so it exists when the request is heard.
void SessionTabWidget::AskChatDockOpen(bool open) {
  ChatWidget();
  emit OutSetChatDockOpenSignal(open);
}

void SessionTabWidget::AddChatMessage(const Json::Value& user_description,
                                      const Json::Value& message) {
  // The panel takes the message in any case; whether it also counts as unread is decided in
  // NotifyChatActivity.
  ChatWidget()->AddChatMessage(user_description, message);
  NotifyChatActivity(user_description, JsonMembers(message).QStringOf("data"));
}

void SessionTabWidget::AddDownloadableFile(const Json::Value& user_description, const QString& key,
                                           const QString& file_path, const QString& file_name,
                                           const QString& file_extension,
                                           const QString& file_type_mime, qulonglong file_size) {
  ChatWidget()->AddDownloadableFile(user_description, key, file_path, file_name, file_extension,
                                  file_type_mime, file_size);
  NotifyChatActivity(
      user_description,
      tr("Download %1").arg(SessionChatPanel::FileDisplayName(file_name, file_extension)));
}

void SessionTabWidget::AddValidateUploadFile(const Json::Value& user_description,
                                             const QString& key, const QString& file_path,
                                             const QString& file_name,
                                             const QString& file_extension,
                                             const QString& file_type_mime, qulonglong file_size) {
  ChatWidget()->AddValidateUploadFile(user_description, key, file_path, file_name, file_extension,
                                    file_type_mime, file_size);
  NotifyChatActivity(
      user_description,
      tr("Validate upload %1").arg(SessionChatPanel::FileDisplayName(file_name, file_extension)));
}

// File errors, write positions and cancellations only update the panel, by the file's key. They do
// not pass through NotifyChatActivity, so they change no unread count and raise no card.
void SessionTabWidget::AddReadFileError(const Json::Value&, const QString& key,
                                        const QString& status) {
  ChatWidget()->AddReadFileError(key, status);
}

void SessionTabWidget::AddWriteFileError(const Json::Value&, const QString& key,
                                         const QString& status) {
  ChatWidget()->AddWriteFileError(key, status);
}

void SessionTabWidget::AddWriteProcessValidate(const Json::Value&, const QString& key,
                                               qulonglong position) {
  ChatWidget()->AddWriteProcessValidate(key, position);
}

void SessionTabWidget::AddReadFileCancel(const QString& key) {
  ChatWidget()->AddReadFileCancel(key);
}

void SessionTabWidget::AddWriteFileCancel(const QString& key) {
  ChatWidget()->AddWriteFileCancel(key);
}

void SessionTabWidget::ClearChatPanel() {
  // Does not make a panel just to empty it. Unlike ClearChatMessages, this leaves the unread
  // counters and the badge alone.
  if (chatPanel_ != nullptr) chatPanel_->Clear();
}

// The counters went with the messages: the main window's badge is recomputed too, or it would
// keep showing messages that are gone.
void SessionTabWidget::ClearChatMessages() {
  if (chatPanel_ != nullptr) chatPanel_->Clear();
  ClearBarsChatNotifications();
  emit ShowVideoWindowSignal(false);
  emit OutRefreshNotificationBadgeSignal();
}

void SessionTabWidget::ReceivedFilesPath(const QString&) {}

void SessionTabWidget::ShowContactsBadgeHook() {}

void SessionTabWidget::HideContactsBadgeHook() {}

void SessionTabWidget::FloatingWindowHideHook() {}

// The user does not see the chat: every bar counts the message, a card appears while the main
// window is hidden (when asked for), and the main window recomputes its badge.
void SessionTabWidget::NotifyChatActivity(const Json::Value& user_description,
                                          const QString& text) {
  if (chatDockOpen_) return;
  const JsonMembers sender(user_description);
  // A sender with token "0" is left out before anything is counted, though the panel already has
  // the message.
  if (sender.String("session_token", "") == "0") return;
  // Kept beside the bars' own counters for bars made later: with 3 unread, CatchUpBar calls
  // AddChatNotification three times on the new bar.
  ++unreadChat_;
  for (SessionBarWidget* bar : std::as_const(bars_)) bar->AddChatNotification();
  const QString username = sender.QStringOf("username");
  // The setting governs the card alone; the count above and the badge below change without it.
  if (ConfigManager::Instance()->BoolSetting("misc", "notify_chat")) {
    NotificationManager::Instance()->NotifyIfHiddenWithIcon(
        tr("%1:").arg(username), text,
        NotificationManager::AvatarIcon(sender.QStringOf("email"), username),
        [this] { OpenChatFromNotification(); }, true);
  }
  emit OutRefreshNotificationBadgeSignal();
}

// The tab lives as long as the main window, which owns the notifications' cards.
void SessionTabWidget::OpenChatFromNotification() {
  // The counters are cleared at once, without waiting for the dock to report that it is open. When
  // it does, OnChatDockToggled clears them again, which changes nothing.
  ClearBarsChatNotifications();
  emit ShowVideoWindowSignal(true);
  AskChatDockOpen(true);
  emit OutRefreshNotificationBadgeSignal();
}

void SessionTabWidget::ClearBarsChatNotifications() {
  // Reset together with the bars' counters, or a bar made later would be told of messages already
  // seen. The badge is not refreshed here: callers send that signal afterwards, once the count is
  // zero.
  unreadChat_ = 0;
  for (SessionBarWidget* bar : std::as_const(bars_)) bar->ClearChatNotifications();
}

void SessionTabWidget::RefreshChatSessionNotificationBadge() {
  ClearBarsChatNotifications();
  NotificationManager::Instance()->StopAppBlinking();
  emit OutRefreshNotificationBadgeSignal();
}

void SessionTabWidget::OnChatDockToggled(bool open) {
  chatDockOpen_ = open;
  // Lets CatchUpBar pass the dock's state to later bars, which are told nothing before the first
  // report.
  chatOpenHeard_ = true;
  for (SessionBarWidget* bar : std::as_const(bars_)) bar->SetChatOpen(open);
  // Opening the dock marks the messages as seen. Closing needs no reset, since NotifyChatActivity
  // counts nothing while the dock is open.
  if (open) RefreshChatSessionNotificationBadge();
}

void SessionTabWidget::ShowChatSessionWidget() {
  // Decides by the dock, not the window: an open dock is closed and the window stays, while a
  // closed one brings up the window first.
  if (chatDockOpen_) {
    AskChatDockOpen(false);
    return;
  }
  emit ShowVideoWindowSignal(true);
  AskChatDockOpen(true);
}

void SessionTabWidget::HideOrShowSessionWindow() {
  // hubShown_ changes only when the window reports back through OnVideoWindowShown or
  // OnVideoWindowClosed, so a second call before that repeats the same request.
  emit ShowVideoWindowSignal(!hubShown_);
}

void SessionTabWidget::ToggleSessionHub() {
  // Decides by the window: a visible hub is closed whether or not its chat is open, and a hidden
  // one comes up with the chat.
  if (hubShown_) {
    emit ShowVideoWindowSignal(false);
    return;
  }
  emit ShowVideoWindowSignal(true);
  AskChatDockOpen(true);
}

void SessionTabWidget::OnVideoWindowShown() {
  // The bars must exist before the loop below, or none would be there to hear that the hub is up.
  EnsureBars();
  hubShown_ = true;
  for (SessionBarWidget* bar : std::as_const(bars_)) bar->SetSessionHubShown(true);
  UpdateFloatingBar();
}

void SessionTabWidget::OnVideoWindowClosed() {
  // Works without bars too: the loop has nothing to do and UpdateFloatingBar returns at once.
  hubShown_ = false;
  for (SessionBarWidget* bar : std::as_const(bars_)) bar->SetSessionHubShown(false);
  UpdateFloatingBar();
}

// The hub and presenters' screen windows push the floating bar aside; it comes back when both
// are gone, unless the user hid the toolbar meanwhile.
void SessionTabWidget::UpdateFloatingBar() {
  if (floatingBar_ == nullptr) return;
  if (hubShown_ || presentersWithWindowBars_) {
    // Only a visible bar is marked, so one that was already hidden is not brought back later. Say
    // the hub opens over a visible bar: it closes and the mark is set. Presenters' windows then
    // come, and the hub closes: the bar stays away. When those windows go too, the mark is cleared
    // and the bar shows, unless toolBarHidden_ is set.
    if (floatingBar_->isVisible()) {
      floatingBarHiddenByTab_ = true;
      floatingBar_->Close();
    }
  } else if (floatingBarHiddenByTab_) {
    floatingBarHiddenByTab_ = false;
    if (!toolBarHidden_) floatingBar_->Show();
  }
  RefreshToolbarEntries();
}

void SessionTabWidget::RefreshToolbarEntries() {
  // With presenters' windows up the tab keeps the floating bar closed, so its visibility says
  // nothing about the user's choice and toolBarHidden_ answers instead. CatchUpBar uses the same
  // rule for new bars; change both together.
  SetToolBarShown(presentersWithWindowBars_ ? !toolBarHidden_
                                            : floatingBar_ != nullptr && floatingBar_->isVisible());
}

void SessionTabWidget::SetToolBarShown(bool shown) {
  for (SessionBarWidget* bar : std::as_const(bars_)) {
    // The floating bar is itself the toolbar whose state the other bars show.
    if (bar != floatingBar_) bar->SetToolBarShown(shown);
  }
}

void SessionTabWidget::HideOrShowToolBar() {
  if (presentersWithWindowBars_) {
    // The floating bar stays closed here; only the flag flips, and the signal below carries the
    // news.
    toolBarHidden_ = !toolBarHidden_;
  } else if (floatingBar_ != nullptr) {
    // Taken from what is on screen, not by flipping the flag, because the tab may have closed the
    // bar itself. With the hub up, the bar can be invisible while toolBarHidden_ is false: the
    // flag then stays false and the bar is shown, where a flip would have left it hidden.
    toolBarHidden_ = floatingBar_->isVisible();
    if (toolBarHidden_) {
      floatingBar_->Close();
    } else {
      floatingBar_->Show();
    }
  }
  emit OutToolBarShownSignal(!toolBarHidden_);
  RefreshToolbarEntries();
}
