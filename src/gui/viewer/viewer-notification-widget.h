#pragma once

#include <QString>

#include "gui/toolkit/themed-widget.h"

class QLabel;
class SpinnerWidget;

// The viewer window's in-window notice: a spinner, a title and a text on a panel.
class NCNotificationWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit NCNotificationWidget(QWidget* parent = nullptr);
  ~NCNotificationWidget() override;

  void SetTexts(const QString& title, const QString& text);
  // Turns the spinner and shows the widget, or stops it and hides the widget.
  void SetActive(bool active);

  QLabel* TitleLabel() const { return title_label; }
  QLabel* TextLabel() const { return text_label; }
  SpinnerWidget* Spinner() const { return spinner; }

 protected slots:
  void ApplyTheme() override;

 private:
  SpinnerWidget* spinner = nullptr;
  QLabel* title_label = nullptr;
  QLabel* text_label = nullptr;
  QWidget* panel = nullptr;
};
