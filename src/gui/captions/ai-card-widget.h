#pragma once

#include <QLabel>
#include <QString>

#include "gui/toolkit/themed-widget.h"

class PushButton;
class QTimer;

// One AI card: a small floating top-most window that never takes the focus. A question card
// offers "Accept" and "Refuse"; a message card closes when clicked. Both ignore clicks during
// their first second on screen, and close by themselves when they expire.
class AiCardWidget : public ThemedWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 376;
  static constexpr int kLabelWidth = 288;
  static constexpr int kArmDelayMs = 1000;

  // `expiresInMs` counts from construction; 0 closes the card at the next pass of the event loop.
  AiCardWidget(const QString& fromName, const QString& text, bool isQuestion, qint64 expiresInMs,
               QWidget* parent = nullptr);
  ~AiCardWidget() override;

  bool IsQuestion() const { return isQuestion_; }
  bool IsArmed() const { return armed_; }
  QLabel* TitleLabel() const { return titleLabel_; }
  QLabel* TextLabel() const { return textLabel_; }
  PushButton* AcceptButton() const { return acceptButton_; }
  PushButton* RefuseButton() const { return refuseButton_; }

  // Moves the card to `place`, and back there once if the window manager places it elsewhere as
  // it maps the window.
  void SetPlace(const QPoint& place);

  // Tests shorten the arming delay.
  static void SetArmDelayForTests(int ms);

 signals:
  void AnsweredSignal(bool accepted);
  void ClosedSignal();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  void Answer(bool accepted);

  bool isQuestion_ = false;
  bool shownOnce_ = false;
  bool armed_ = false;
  bool placePending_ = false;
  QPoint place_;
  QLabel* titleLabel_ = nullptr;
  QLabel* textLabel_ = nullptr;
  PushButton* acceptButton_ = nullptr;
  PushButton* refuseButton_ = nullptr;
};
