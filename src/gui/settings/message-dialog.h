#pragma once

#include <QList>
#include <QString>

#include "gui/toolkit/themed-widget.h"

class QPushButton;

// The program's own question box: a heading, a text and buttons added one by one. Run it with
// exec, then read which button closed it (-1: none, the window was closed). Escape stands for the
// escape button, and does nothing without one. Texts show as plain text.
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
  int ClickedButton() const { return clicked_; }
  QPushButton* Button(int index) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Click(int index);

  QLayout* buttonRow_;
  QList<QPushButton*> buttons_;
  int escape_ = -1;
  int clicked_ = -1;
};
