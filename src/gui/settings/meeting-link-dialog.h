#pragma once

#include <QString>

#include "gui/toolkit/themed-widget.h"

class PushButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The window "Instant meeting" that hands the user the link of a meeting just started, with a
// button that copies it and a "Copied!" notice for 2 s after each copy. Whatever hides it (the
// Close button, Escape, minimising) closes it; the next link reuses it.
class MeetingLinkDialog : public ThemedDialog {
  Q_OBJECT

 public:
  explicit MeetingLinkDialog(QWidget* parent = nullptr);
  ~MeetingLinkDialog() override;

  void SetLink(const QString& link);
  QString Link() const;
  // Centred on the primary screen, above the other windows.
  void ShowOnTop();
  QPushButton* CloseButton() const { return close_; }
  QPushButton* CopyButton() const;
  QLabel* Notice() const { return notice_; }
  // Tests shorten it.
  QTimer* NoticeTimer() const { return noticeTimer_; }

 public slots:
  void Close();
  void accept() override;
  void reject() override;

 protected slots:
  void CopyLinkIntoClipboard();
  void ApplyTheme() override;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* text_;
  QWidget* linkRow_;
  QWidget* content_;
  QLineEdit* link_;
  PushButton* copy_;
  QTimer* noticeTimer_;
  QLabel* notice_;
  QPushButton* close_;
};
