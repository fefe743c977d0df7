#pragma once

#include <optional>

#include <QPixmap>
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
class PanelSelectorWidget : public LazyThemedWidget {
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

  // Makes the strip's contents, once: the selector starts hidden in the signed-in panel, so
  // they wait for its first show; every accessor below calls it too.

  QWidget* SharePill() const { return Built(sharePill_); }
  QLabel* ShareIcon() const { return Built(shareIcon_); }
  ElidedLabel* ShareTitle() const { return Built(shareTitle_); }
  QStackedWidget* MiddleStack() const { return Built(middleStack_); }
  QWidget* RecordingBox() const { return Built(recordingBox_); }
  QWidget* RecordingPill() const { return Built(recordingPill_); }
  RedDotLabel* RecordingDot() const { return Built(recordingDot_); }
  QLabel* TimeLabel() const { return Built(timeLabel_); }
  QWidget* ContactsBox() const { return Built(contactsBox_); }
  QWidget* SessionBox() const { return Built(sessionBox_); }
  LinkWidget* ContactsLink() const { return Built(contactsLink_); }
  LinkWidget* SessionLink() const { return Built(sessionLink_); }
  NotificationBadgeWidget* ContactsBadge() const { return Built(contactsBadge_); }
  NotificationBadgeWidget* SessionBadge() const { return Built(sessionBadge_); }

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
  void Build() override;
  void ApplyStyles();
  QWidget* BuildLeftBox();
  QWidget* BuildRightBox();
  void BuildRecordingBox();
  QWidget* LinkBox(LinkWidget* link, NotificationBadgeWidget* badge);
  void ResetDuration();
  void OfferTab(bool contacts);
  void ShowMiddle(bool shown);
  void ShowSharePill(bool shown);
  void SetShareTitle(const QString& title);
  void ShowPaletteIcon(const QString& resource, int width, int height);
  void ShowWindowIcon(const std::string& base64_png);
  void SetShareIcon(const QPixmap& icon);
  void ShowRecording();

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

  // What the calls so far have set, kept until the contents exist.
  bool contactsOffered_ = false;
  bool sessionOffered_ = false;
  bool middleShown_ = true;
  bool sharePillShown_ = true;
  // Unset until the core first tells started or stopped.
  std::optional<bool> recording_;
  bool hasShareTitle_ = false;
  QString shareTitleText_;
  QPixmap shareIconPixmap_;

  QString duration_ = QStringLiteral("00:00");
  Json::Value sharingState_;
};
