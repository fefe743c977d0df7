/*
 * Gives the main window one object to talk to for the whole menu. Names starting with In run
 * towards a page, names starting with Out come from one, and the Show methods choose the visible
 * page. The page accessors lend pointers that stay owned by this widget's tree.
 */
#pragma once

#include <QString>

#include <json/value.h>

#include "gui/toolkit/themed-widget.h"

class AboutWidget;
class DeviceCheckWidget;
class QStackedWidget;
class RemoteDesktopWidget;
class ReportIssueWidget;
class UpdateWidget;

// The page of the main menu's entries: one stacked page per entry, the pages' signals passed on
// to the main window and the main window's news passed on to the pages.
class MenuWidget : public ThemedWidget {
  Q_OBJECT

 public:
  // The values are stack positions: a new page needs the same place here and in the constructor's
  // list.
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

  // Gives a Page value as an int, read straight from the stack.
  int CurrentPage() const;
  AboutWidget* About() const { return about_; }
  DeviceCheckWidget* DeviceCheck() const { return deviceCheck_; }
  RemoteDesktopWidget* RemoteDesktop() const { return remoteDesktop_; }
  ReportIssueWidget* ReportIssue() const { return reportIssue_; }
  UpdateWidget* Update() const { return update_; }

 signals:
  void Back();
  void OutContactMessageSignal(const Json::Value& data);
  void OutJoinUserSignal(const Json::Value& data);
  void InMessageContactSignal(const Json::Value& message);
  // The update page remembers this version as ignored and falls back to its idle state.
  void InIgnoreReleaseVersionSignal(const QString& release_version);
  void OutIgnoreReleaseVersionSignal(const QString& release_version);
  void OutNotificationUpdateSignal();
  void NewUpdateAvailable(const QString& text);
  // The update's installer runs: the program closes for it.
  void InstallerStartedSignal();
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data);
  void InConnectionStatusSignal(const QString& status, const Json::Value& data);

 public slots:
  void OnNewUpdateAvailable();
  void InDeviceCheckResult(const Json::Value& result);

 protected slots:
  void ApplyTheme() override;

 private:
  void ShowPage(QWidget* page, const char* log_line);
  void Connect();

  // Declared before the pages: members are initialised in this order, and the pages and the stack
  // take the container as their parent.
  QWidget* container_;
  AboutWidget* about_;
  DeviceCheckWidget* deviceCheck_;
  RemoteDesktopWidget* remoteDesktop_;
  ReportIssueWidget* reportIssue_;
  UpdateWidget* update_;
  QStackedWidget* stack_;
};
