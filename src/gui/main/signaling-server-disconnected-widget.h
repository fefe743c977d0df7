#pragma once

#include "gui/toolkit/themed-widget.h"

class PushButton;
class QHideEvent;
class QLabel;
class QShowEvent;
class SpinnerWidget;

// The contacts tab's page while the server cannot be reached during a call: a spinner that turns
// only while the page is shown, and a way to write to the support. It never reconnects by itself.
class SignalingServerDisconnectedWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit SignalingServerDisconnectedWidget(QWidget* parent = nullptr);

  SpinnerWidget* Spinner() const { return spinner_; }
  PushButton* SupportButton() const { return support_; }

 public slots:
  void OpenSupportURL();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  QWidget* wrapper_ = nullptr;
  SpinnerWidget* spinner_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* text_ = nullptr;
  PushButton* support_ = nullptr;
};
