#pragma once

#include <QString>
#include <QTimer>

#include "gui/toolkit/themed-widget.h"

class QLabel;

// "Audio interrupted..." with a muted microphone, blinking between the accent colour and
// textSecondary every second for exactly as long as it is visible.
class AudioHighlighterWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit AudioHighlighterWidget(QWidget* parent = nullptr);

  void SetText(const QString& text);
  // Every show and hide comes here: showing restarts the blink in phase 0.
  void SetActive(bool on);
  void setVisible(bool visible) override { SetActive(visible); }

  int Phase() const { return phase_; }
  bool Blinking() const { return timer_.isActive(); }

 public slots:
  void OnTimeout();

 protected slots:
  void ApplyTheme() override;

 private:
  int phase_ = 0;
  QLabel* icon_ = nullptr;
  QLabel* text_ = nullptr;
  QTimer timer_{this};
};
