#pragma once

#include "gui/toolkit/themed-widget.h"

class LinkWidget;
class PushButton;
class QLabel;
class TextEdit;

// The first page of the main menu: the logo and version, the web site, a mail to support and
// the notices of the components the program is built from.
class AboutWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit AboutWidget(QWidget* parent = nullptr);
  ~AboutWidget() override;

  LinkWidget* BackLink() const { return back_; }
  PushButton* VisitButton() const { return visit_; }
  PushButton* SupportButton() const { return support_; }
  QLabel* Logo() const { return logo_; }
  TextEdit* Notices() const { return notices_; }

 signals:
  void Back();

 protected slots:
  void ApplyTheme() override;

 private slots:
  void OpenSupportURL();
  void OpenWebsiteURL();

 private:
  LinkWidget* back_;
  PushButton* visit_;
  QLabel* logo_;
  PushButton* support_;
  TextEdit* notices_;
};
