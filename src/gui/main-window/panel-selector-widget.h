#pragma once

#include <QString>

#include <json/value.h>

#include "gui/toolkit/themed-widget.h"

class ElidedLabel;
class LinkWidget;
class NotificationBadgeWidget;
class QLabel;
class QStackedWidget;
class RedDotLabel;

// The strip under the main window's header: the link to the tab that is not shown (with its
// badge), and during a session what is shared, for how long, and a recording that one click on
// the time stops. During a viewer session the viewer bar's compact widget takes the middle.
class PanelSelectorWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit PanelSelectorWidget(QWidget* parent = nullptr);
  ~PanelSelectorWidget() override;

  void ShowContactsBadge(bool blinking);
  void HideContactsBadge();
  void ShowSessionBadge(bool blinking);
  void HideSessionBadge();
  // The core's duration message: {"duration": text}.
  void SetSessionDuration(const Json::Value& data);
  void SetServerAvailability(const QString& state);
  // 0: hosting or no call, 1: viewer session, 2: version rejected.
  void UpdateForCallState(int mode);

  QWidget* SharePill() const { return sharePill_; }
  QLabel* ShareIcon() const { return shareIcon_; }
  ElidedLabel* ShareTitle() const { return shareTitle_; }
  QStackedWidget* MiddleStack() const { return middleStack_; }
  QWidget* RecordingBox() const { return recordingBox_; }
  QWidget* RecordingPill() const { return recordingPill_; }
  RedDotLabel* RecordingDot() const { return recordingDot_; }
  QLabel* TimeLabel() const { return timeLabel_; }
  QWidget* ContactsBox() const { return contactsBox_; }
  QWidget* SessionBox() const { return sessionBox_; }
  LinkWidget* ContactsLink() const { return contactsLink_; }
  LinkWidget* SessionLink() const { return sessionLink_; }
  NotificationBadgeWidget* ContactsBadge() const { return contactsBadge_; }
  NotificationBadgeWidget* SessionBadge() const { return sessionBadge_; }

 signals:
  void ShowContactTabWidgetSignal();
  void ShowSessionTabWidgetSignal();
  void OutSessionRecordSignal(QString state);

 public slots:
  void InCurrentSharingState(const Json::Value& current_state);
  void ShowContactTab();
  void ShowSessionTab();
  void InRecordingState(const QString& state);
  void ContactsPushButtonClicked();
  void SessionPushButtonClicked();

 protected slots:
  void ApplyTheme() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildLeftBox();
  QWidget* BuildRightBox();
  void BuildRecordingBox();
  QWidget* LinkBox(LinkWidget* link, NotificationBadgeWidget* badge);
  void ResetDuration();
  void ShowPaletteIcon(const QString& resource, int width, int height);
  void ShowWindowIcon(const std::string& base64_png);

  QWidget* sharePill_ = nullptr;
  QLabel* shareIcon_ = nullptr;
  ElidedLabel* shareTitle_ = nullptr;
  QStackedWidget* middleStack_ = nullptr;
  QWidget* recordingBox_ = nullptr;
  QWidget* recordingPill_ = nullptr;
  RedDotLabel* recordingDot_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QWidget* contactsBox_ = nullptr;
  QWidget* sessionBox_ = nullptr;
  LinkWidget* contactsLink_ = nullptr;
  LinkWidget* sessionLink_ = nullptr;
  NotificationBadgeWidget* contactsBadge_ = nullptr;
  NotificationBadgeWidget* sessionBadge_ = nullptr;

  QString duration_ = QStringLiteral("00:00");
  Json::Value sharingState_;
};
