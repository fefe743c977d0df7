/*
 * Owns the notification card shown at the moment and the main window's request for attention. The
 * Show and Notify variants with fewer arguments fill in an empty title or icon and forward to the
 * two WithIcon methods, which close the old card, build a new one and hand it to Present. Init
 * must come first: without a main window these calls log an error and show nothing. A press on a
 * card comes back through NotificationClicked, which decides whether the blinking stops.
 */
#include "gui/toolkit/notification-manager.h"

#include "gui/toolkit/avatar-manager.h"

#include <utility>

#include <QApplication>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/toolkit/window-attention.h"

namespace {

// Created by the first Instance() call and freed by DeleteInstance(). There is no lock, so both
// belong on the main thread.
NotificationManager* g_instance = nullptr;

bool SessionBarVisible(QWidget* main_window) {
  // A main window that does not implement SessionBarVisibility, or a null one, counts as having no
  // visible bar.
  const auto* window = dynamic_cast<const SessionBarVisibility*>(main_window);
  return window && window->IsSessionBarVisible();
}

}  // namespace

NotificationManager* NotificationManager::Instance() {
  if (!g_instance) g_instance = new NotificationManager();
  return g_instance;
}

void NotificationManager::DeleteInstance() {
  delete g_instance;
  // Reset so that a later Instance() makes a new manager and does not return the deleted one.
  g_instance = nullptr;
}

NotificationManager::NotificationManager() {
  VLOG(kLogVerbose) << "NotificationManager: create";
}

NotificationManager::~NotificationManager() {
  VLOG(kLogVerbose) << "NotificationManager: destroy";
  // Deleted directly and not through the event loop, which may no longer run at this point. The
  // pointer is null when there is no card, and deleting null does nothing.
  delete current_.data();
}

void NotificationManager::Init(QWidget* mainWindow) {
  VLOG(kLogInfo) << "NotificationManager: initialization of notification manager";
  mainWindow_ = mainWindow;
}

bool NotificationManager::CheckInitialized() const {
  if (mainWindow_) return true;
  VLOG(kLogError) << "Failed to show notification, Notification Manager is not initialized...";
  return false;
}

bool NotificationManager::MainWindowHiddenOrMinimized() const {
  // Does not check for null: callers must have made sure that mainWindow_ is set.
  return mainWindow_->isHidden() || mainWindow_->isMinimized();
}

void NotificationManager::Present(NotificationWidget* notification) {
  connect(notification, &NotificationWidget::NotificationClickedSignal, this,
          &NotificationManager::NotificationClicked);
  // A card that has faded out is only hidden, and stays current until it is replaced or closed.
  current_ = notification;
  notification->Popup();
}

void NotificationManager::ShowNotificationWithIcon(const QString& title, const QString& message,
                                                   const QPixmap& icon,
                                                   std::function<void()> onClick, bool attention) {
  if (!CheckInitialized()) return;
  CloseNotification();
  Present(new NotificationWidget(title, message, icon, std::move(onClick), attention, false));
  // With the session bar visible the window is not made to blink; the card alone is shown.
  if (attention && !SessionBarVisible(mainWindow_)) StartWindowAttention(mainWindow_);
}

void NotificationManager::ShowNotification(const QString& title, const QString& message,
                                           std::function<void()> onClick, bool attention) {
  ShowNotificationWithIcon(title, message, QPixmap(), std::move(onClick), attention);
}

void NotificationManager::ShowMessage(const QString& message, std::function<void()> onClick,
                                      bool attention) {
  ShowNotificationWithIcon(QString(), message, QPixmap(), std::move(onClick), attention);
}

void NotificationManager::NotifyIfHiddenWithIcon(const QString& title, const QString& message,
                                                 const QPixmap& icon,
                                                 std::function<void()> onClick, bool attention) {
  if (!CheckInitialized()) return;
  CloseNotification();
  // Checked after the old card is closed: with the main window in view, a call shows nothing new
  // but still removes the card that was there.
  if (!MainWindowHiddenOrMinimized()) return;
  const bool withSound = ConfigManager::Instance()->BoolSetting("misc", "notify_with_sound");
  Present(new NotificationWidget(title, message, icon, std::move(onClick), attention, withSound));
  if (attention && !SessionBarVisible(mainWindow_)) {
    // A minimized window has a task bar entry to blink.
    mainWindow_->showMinimized();
    StartWindowAttention(mainWindow_);
  }
}

void NotificationManager::NotifyIfHidden(const QString& title, const QString& message,
                                         std::function<void()> onClick, bool attention) {
  NotifyIfHiddenWithIcon(title, message, QPixmap(), std::move(onClick), attention);
}

void NotificationManager::NotifyMessageIfHidden(const QString& message,
                                                std::function<void()> onClick, bool attention) {
  NotifyIfHiddenWithIcon(QString(), message, QPixmap(), std::move(onClick), attention);
}

QPixmap NotificationManager::AvatarIcon(const QString& email, const QString& name) {
  // The size is in device pixels: at a ratio of 1.5 the picture is requested at 54 px, to fill 36
  // logical pixels sharply.
  const int size = qRound(qApp->devicePixelRatio() * 36);
  return AvatarManager::Instance()->GetAvatar(email, size, Qt::transparent, false, name);
}

void NotificationManager::StartAppBlinking() {
  if (!mainWindow_) {
    VLOG(kLogError) << "NotificationManager: can't start app blinking, not initialized...";
    return;
  }
  // A window already in view is left alone, as the next step would minimize it.
  if (!MainWindowHiddenOrMinimized()) return;
  mainWindow_->showMinimized();
  StartWindowAttention(mainWindow_);
}

void NotificationManager::StopAppBlinking() {
  if (!mainWindow_) {
    VLOG(kLogError) << "NotificationManager: can't stop app blinking, not initialized...";
    return;
  }
  StopWindowAttention(mainWindow_);
}

void NotificationManager::NotificationClicked() {
  // The card that was pressed: its callback may already have put another one in its place.
  auto* clicked = qobject_cast<NotificationWidget*>(sender());
  // A card shown without attention did not start the blinking, so pressing it leaves the blinking
  // as it is.
  if (!clicked || !clicked->Attention() || !mainWindow_) return;
  // A new card that asks for attention itself keeps the blinking it has just started.
  if (current_ && current_ != clicked && current_->Attention()) return;
  StopWindowAttention(mainWindow_);
}

void NotificationManager::CloseNotification() {
  NotificationWidget* notification = current_;
  // Cleared before the card is hidden, so that code reacting to the hiding no longer finds it as
  // the current card.
  current_ = nullptr;
  if (!notification) return;
  // Hidden at once; deleted later, as this may run inside the card's own event handling.
  notification->hide();
  notification->deleteLater();
}
