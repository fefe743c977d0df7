#pragma once

#include <QString>

#include "gui/toolkit/themed-widget.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The search line above the contacts: every change of its text is reported whole, as typed.
class SearchBarWidget : public LazyThemedWidget {
  Q_OBJECT

 public:
  explicit SearchBarWidget(QWidget* parent = nullptr);
  ~SearchBarWidget() override;

  void SetSearchEnabled(bool enabled);
  // Sends the current pattern again (the contact list has arrived).
  void RepeatSearch();

  // The field, made with the bar's other widgets when the bar first shows or is reached.
  QLineEdit* LineEdit() const { return Built(lineEdit_); }

 signals:
  void SearchContactSignal(QString pattern);

 public slots:
  void ClearSearchContactLineEdit();

 private slots:
  void SearchContactLineEditTextChanged(const QString& text);

 protected slots:
  void ApplyTheme() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build() override;
  void UpdateFrameStyle();
  void UpdateSearchIcon();

  QWidget* frame_ = nullptr;
  QLabel* searchIcon_ = nullptr;
  QLineEdit* lineEdit_ = nullptr;
  QPushButton* clearButton_ = nullptr;
  bool focused_ = false;
};
