#pragma once

#include <QString>

#include "gui/toolkit/themed-widget.h"

class PushButton;
class QCheckBox;
class QLabel;
class SpinnerWidget;

// The full-window screen the viewer shows before the remote screen: connecting, waiting for the
// host, rejected, timed out. Its one button leaves.
class ClientWaitingWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit ClientWaitingWidget(QWidget* parent = nullptr);
  ~ClientWaitingWidget() override;

  // Hides the hold-music option: callers set the message first.
  void SetMessage(const QString& text);
  void SetButtonText(const QString& text);
  void SetHoldMusicOptionVisible(bool visible);
  void SetSpinnerVisible(bool visible);
  void setVisible(bool visible) override;

  QString Message() const;
  QString ButtonText() const;
  bool HoldMusicOptionShown() const;
  bool HoldMusicOptionChecked() const;
  bool SpinnerShown() const;
  PushButton* Button() const { return button_; }

 signals:
  void OutCancelSignal();

 protected slots:
  void ApplyTheme() override;

 private:
  QLabel* logo_ = nullptr;
  SpinnerWidget* spinner_ = nullptr;
  QLabel* message_ = nullptr;
  PushButton* button_ = nullptr;
  QCheckBox* holdMusic_ = nullptr;
};
