#pragma once

#include <QList>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QScreen>
#include <QString>

#include "gui/toolkit/themed-widget.h"

class CaptionLinesView;
class ProgressBarWidget;
class PushButton;
class QLabel;

// The floating card of live captions: up to three lines with the speaker in bold, a status line
// and a thin download bar. It floats near the bottom of its screen, never takes the focus, is
// never captured, and the user may drag it anywhere; it keeps that offset from its default place
// until SetScreen resets it. It holds no captions state: the captions manager drives it.
class CaptionsWindow : public ThemedWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 696;
  static constexpr int kLabelWidth = 608;

  explicit CaptionsWindow(QWidget* parent = nullptr);
  ~CaptionsWindow() override;

  // (speaker, text) pairs, oldest first; both shown literally.
  void SetLines(const QList<QPair<QString, QString>>& lines);
  // An empty text hides the status line.
  void SetStatus(const QString& text);
  // A negative percent hides the bar.
  void SetProgress(int percent);
  // A new screen, or resetOffset, returns the window to the screen's bottom centre.
  void SetScreen(QScreen* screen, bool resetOffset);

  QPoint DefaultPosition() const;
  QPoint UserOffset() const { return userOffset_; }
  QLabel* StatusLabel() const { return statusLabel_; }
  CaptionLinesView* CaptionsView() const { return captionsView_; }
  ProgressBarWidget* ProgressBar() const { return progressBar_; }
  PushButton* HideButton() const { return hideButton_; }

 signals:
  void HideSignal();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  void Relayout();
  QScreen* LiveTargetScreen() const;

  QLabel* statusLabel_ = nullptr;
  CaptionLinesView* captionsView_ = nullptr;
  ProgressBarWidget* progressBar_ = nullptr;
  PushButton* hideButton_ = nullptr;
  QPointer<QScreen> targetScreen_;
  QPoint userOffset_;
  bool dragging_ = false;
  bool placePending_ = false;  // shown, and the window manager has not placed it yet
  QPoint dragOffset_;
};
