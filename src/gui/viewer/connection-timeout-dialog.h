#pragma once

#include <QString>
#include <QUrl>

#include "gui/toolkit/themed-widget.h"

class LinkWidget;
class PushButton;
class QLabel;

// "Unable to connect": shown when joining someone's screen failed because the connection timed
// out, with a link to the help page about such time-outs.
class NCConnectionTimeoutDialog : public ThemedDialog {
  Q_OBJECT

 public:
  explicit NCConnectionTimeoutDialog(QWidget* parent = nullptr);
  ~NCConnectionTimeoutDialog() override;

  void SetPeerName(const QString& name);
  QString Message() const;
  LinkWidget* HelpLink() const { return help_link; }
  PushButton* CloseButton() const { return close_button; }

  // The help page: VELNOR_TIMEOUT_HELP_URL from the environment, else the one built in; empty
  // when neither is set. Only an https address with a host is returned.
  static QUrl HelpPageAddress();
  // The address as configured, before any check.
  static QString HelpPageText();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private slots:
  void OpenHelpPage();

 private:
  QLabel* message_label = nullptr;
  LinkWidget* help_link = nullptr;
  QWidget* content = nullptr;
  QWidget* button_bar = nullptr;
  PushButton* close_button = nullptr;
};
