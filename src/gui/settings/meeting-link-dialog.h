#pragma once

#include <QString>

#include "gui/toolkit/themed-widget.h"

class QLineEdit;
class QPushButton;

// The window "Instant meeting" that hands the user the link of a meeting just started. For now
// the link is shown to be selected and copied by hand; the copy button is not there yet.
class MeetingLinkDialog : public ThemedDialog {
  Q_OBJECT

 public:
  explicit MeetingLinkDialog(QWidget* parent = nullptr);
  ~MeetingLinkDialog() override;

  void SetLink(const QString& link);
  QString Link() const;
  // Shown above the other windows, centred on the primary screen.
  void ShowOnTop();
  QPushButton* CloseButton() const { return close_; }

 public slots:
  void Close();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* link_;
  QPushButton* close_;
};
