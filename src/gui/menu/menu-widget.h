#pragma once

#include <QString>

#include <json/value.h>

#include "gui/toolkit/themed-widget.h"

class QPushButton;
class QStackedWidget;

// The page of the main menu's entries, one stacked page per entry. For now the pages are empty
// and only lead back to where the user came from.
class MenuWidget : public ThemedWidget {
  Q_OBJECT

 public:
  enum Page { kAbout = 0, kDeviceCheck, kRemoteDesktop, kReportIssue, kUpdate };

  explicit MenuWidget(QWidget* parent = nullptr);
  ~MenuWidget() override;

  void ShowAboutWidget();
  void ShowDeviceCheckWidget();
  void ShowRemoteDesktopWidget();
  void ShowReportIssueWidget(const QString& email, const QString& name);
  void ShowUpdateWidget();
  void SetUpdateUrl(const QString& url);
  void NotifyUpdateAvailable();
  int CurrentPage() const;
  QPushButton* BackButton() const { return back_; }

 signals:
  void Back();
  void OutContactMessageSignal(const Json::Value& data);
  void OutJoinUserSignal(const Json::Value& data);
  void InMessageContactSignal(const Json::Value& message);
  void InIgnoreReleaseVersionSignal(const QString& release_version);
  void OutIgnoreReleaseVersionSignal(const QString& release_version);
  void OutNotificationUpdateSignal();
  void NewUpdateAvailable(const QString& text);
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data);
  void InConnectionStatusSignal(const QString& status, const Json::Value& data);

 public slots:
  void OnNewUpdateAvailable();
  void InDeviceCheckResult(const Json::Value& result);

 private:
  void ShowPage(Page page, const char* log_line);

  QPushButton* back_;
  QStackedWidget* stack_;
};
