#pragma once

#include <QString>

#include <json/value.h>

#include "gui/toolkit/themed-widget.h"

class LargeLineEdit;
class LinkWidget;
class PushButton;
class TextEdit;

// The "Report an issue" page: name, e-mail and a description, to which the page adds a report
// on the computer and the configuration without its secrets; sent once per opening.
class ReportIssueWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit ReportIssueWidget(QWidget* parent = nullptr);
  ~ReportIssueWidget() override;

  // Fills the form again and enables sending.
  void Init(const QString& email, const QString& name);

  LargeLineEdit* NameField() const { return name_; }
  LargeLineEdit* EmailField() const { return email_; }
  TextEdit* Description() const { return description_; }
  PushButton* SendButton() const { return send_; }
  LinkWidget* FeedbackLink() const { return feedback_; }
  LinkWidget* BackLink() const { return back_; }

 signals:
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data);
  void Back();

 public slots:
  void InConnectionStatus(const QString& status, const Json::Value& data);

 protected slots:
  void ApplyTheme() override;

 private slots:
  void ReportIssue();

 private:
  QString HardwareReport() const;
  QString ConfigurationReport() const;

  LinkWidget* back_;
  LinkWidget* feedback_;
  LargeLineEdit* name_;
  LargeLineEdit* email_;
  TextEdit* description_;
  PushButton* send_;
};
