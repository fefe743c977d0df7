#pragma once

#include <QList>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "gui/toolkit/themed-widget.h"

class QLabel;
class PushButton;

// A bubble in the accent colour that points with an arrow at an anchor widget, which it rings
// with an accent outline: a bold title, a wrapped text and a close button. The caller owns it
// (its parent is the anchor's window); closing only hides it.
class Callout : public ThemedWidget {
  Q_OBJECT

 public:
  Callout(const QString& title, const QString& text, QWidget* parent = nullptr);
  ~Callout() override;

  // Attaches to the anchor (not null), places the callout by it and shows it.
  void ShowAnchored(QWidget* anchor);

  bool ArrowOnTop() const { return arrowOnTop_; }
  int ArrowX() const { return arrowX_; }
  int BubbleWidth() const { return bubbleWidth_; }
  QWidget* Highlight() const { return highlight_; }
  // The widget pointed at; null once it is destroyed.
  QWidget* Anchor() const { return anchor_; }
  QPainterPath BubblePath() const;

 signals:
  void ClosedSignal();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  void SetArrow(bool onTop, int x);
  void UpdateShape();
  void SetAnchor(QWidget* anchor);
  void Reposition();
  void UpdateHighlight();
  void UpdateCloseIcon();

  QLabel* title_ = nullptr;
  QLabel* text_ = nullptr;
  PushButton* closeButton_ = nullptr;
  bool closeHovered_ = false;
  bool arrowOnTop_ = true;
  int bubbleWidth_ = 280;
  int arrowX_ = 0;
  QPixmap shadow_;
  QPointer<QWidget> anchor_;
  QList<QPointer<QWidget>> watched_;
  QPointer<QWidget> highlight_;
};

// The accent ring around a callout's anchor; a child in the anchor's widget tree.
class CalloutHighlight : public QWidget {
 public:
  explicit CalloutHighlight(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
