#pragma once

#include <QList>
#include <QString>

#include "gui/toolkit/themed-widget.h"

class PushButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The program's own question box: a heading, a text, details the user can unfold and buttons
// added one by one. Run it with exec, then read which button closed it (-1: none, the window
// was closed). Escape stands for the escape button, and does nothing without one. Texts show as
// plain text.
class MessageDialog : public ThemedDialog {
  Q_OBJECT

 public:
  MessageDialog(const QString& title, const QString& heading, const QString& text,
                QWidget* parent = nullptr);
  ~MessageDialog() override;

  // Returns the new button's index, counted from 0 in adding order.
  int AddButton(const QString& text, bool accent);
  void SetDefaultButton(int index);
  void SetEscapeButton(int index);
  // Shows the details button when the text is not empty; the box stays folded as it is.
  void SetDetails(const QString& details);
  int ClickedButton() const { return clicked_; }
  QPushButton* Button(int index) const;
  QPushButton* DetailsButton() const;
  QPlainTextEdit* DetailsBox() const { return details_; }
  QLabel* TextLabel() const { return text_; }

  // The text's width in the button's font plus 40, at least 96.
  static int ButtonMinimumWidth(const QWidget* button, const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  void Click(int index);
  void ToggleDetails();

  QLabel* heading_;
  QLabel* text_;
  QPlainTextEdit* details_;
  PushButton* detailsButton_;
  QLayout* buttonRow_;
  QWidget* content_;
  QList<QPushButton*> buttons_;
  int escape_ = -1;
  int clicked_ = -1;
};
