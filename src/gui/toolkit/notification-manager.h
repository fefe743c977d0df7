#pragma once

#include <functional>

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "common/foundation/singleton.h"
#include "gui/toolkit/notification-widget.h"
#include "gui/toolkit/session-bar-visibility.h"

// The one entry point of the in-app notifications: at most one card at a time, optionally only
// while the main window is hidden or minimized (then with the chat sound when the user wants
// it), and the main window's blinking task bar entry. Main thread only.
class NotificationManager : public QObject, public Singleton<NotificationManager> {
  Q_OBJECT

 public:
  static NotificationManager* Instance();
  // Deletes the process-wide instance, if any, with its card.
  static void DeleteInstance();
  ~NotificationManager() override;

  void Init(QWidget* mainWindow);

  void ShowNotificationWithIcon(const QString& title, const QString& message, const QPixmap& icon,
                                std::function<void()> onClick = {}, bool attention = false);
  void ShowNotification(const QString& title, const QString& message,
                        std::function<void()> onClick = {}, bool attention = false);
  void ShowMessage(const QString& message, std::function<void()> onClick = {},
                   bool attention = false);

  void NotifyIfHiddenWithIcon(const QString& title, const QString& message, const QPixmap& icon,
                              std::function<void()> onClick = {}, bool attention = false);
  void NotifyIfHidden(const QString& title, const QString& message,
                      std::function<void()> onClick = {}, bool attention = false);
  void NotifyMessageIfHidden(const QString& message, std::function<void()> onClick = {},
                             bool attention = false);

  // A person's round picture at 36 px for a card (initials until the avatar arrives).
  static QPixmap AvatarIcon(const QString& email, const QString& name);

  void StartAppBlinking();
  void StopAppBlinking();

  // The card that exists now, or null.
  NotificationWidget* CurrentNotification() const { return current_; }

 public slots:
  void NotificationClicked();
  void CloseNotification();

 private:
  NotificationManager();
  bool CheckInitialized() const;
  void Present(NotificationWidget* notification);
  bool MainWindowHiddenOrMinimized() const;

  QPointer<QWidget> mainWindow_;
  QPointer<NotificationWidget> current_;
};
