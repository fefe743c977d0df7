#pragma once

#include <QLabel>
#include <QString>

#include <json/value.h>

#include "gui/toolkit/themed-widget.h"

class QMouseEvent;
class QPaintEvent;

// Keeps a clock label ("12:34") from resizing as its digits change: its minimum width becomes
// that of ":" and four of the widest digit in its font. Null does nothing.
void ReserveDigitsWidth(QWidget* label);

// The session bar's accent pill with the session's running time and, while it is recorded, a red
// dot. In the recording state the pill offers "Stop" under the pointer and a click asks to stop.
class DurationAndRecordWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit DurationAndRecordWidget(QWidget* parent = nullptr);

  void ShowRecording();
  void HideRecording();
  void SetDuration(const QString& duration);
  void SetDurationFromJson(const Json::Value& value);
  void SetRecordingState(const QString& state);

 signals:
  void OutSessionRecordSignal(QString request);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  QLabel* recordingDot_ = nullptr;
  QLabel* durationLabel_ = nullptr;
  QWidget* pill_ = nullptr;
  QString durationText_;
};

// Five rising bars for a connection quality level 0 to 5, explained in the tool tip; a left click
// that does not drag is reported.
class NetworkQualityWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit NetworkQualityWidget(QWidget* parent = nullptr);

  void SetQuality(int level);
  int Quality() const { return level_; }

 signals:
  void ClickedSignal();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  QString ToolTipOf(int level) const;

  int level_ = 0;
  int pressX_ = 0;
  int pressY_ = 0;
};
