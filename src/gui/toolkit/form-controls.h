#pragma once

#include <QTextEdit>

#include "gui/toolkit/themed-widget.h"

class QGraphicsDropShadowEffect;
class QLabel;
class QPropertyAnimation;

// An animated on/off switch with a text to its right; a click on the text toggles it too.
class SwitchWidget : public ThemedWidget {
  Q_OBJECT
  Q_PROPERTY(double thumbPosition READ ThumbPosition WRITE SetThumbPosition)

 public:
  explicit SwitchWidget(QWidget* parent = nullptr);

  bool IsChecked() const { return checked_; }
  // An unchanged state does nothing; otherwise `toggled` follows at once, before any animation.
  void SetChecked(bool checked, bool animated);
  void SetText(const QString& text);
  double ThumbPosition() const { return thumbPosition_; }
  void SetThumbPosition(double position);

 signals:
  void toggled(bool checked);

 public slots:
  void toggle();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  QLabel* label_ = nullptr;
  bool checked_ = false;
  double thumbPosition_ = 0.0;
  QPropertyAnimation* thumbAnimation_ = nullptr;
};

// The multi-line editor of the interface: themed frame, accent frame while focused, and it
// gives up the focus when the user presses a mouse button anywhere outside it.
class TextEdit : public QTextEdit {
  Q_OBJECT

 public:
  explicit TextEdit(QWidget* parent = nullptr);
  ~TextEdit() override;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyStyle();

  QGraphicsDropShadowEffect* shadowEffect_ = nullptr;
};

// A horizontal or vertical line of a given thickness in the Border colour.
class SeparatorWidget : public ThemedWidget {
  Q_OBJECT

 public:
  SeparatorWidget(Qt::Orientation orientation, int thickness, QWidget* parent = nullptr);
  ~SeparatorWidget() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  Qt::Orientation orientation_;
};

// Clears the widget's focus when a mouse press lands outside its global rectangle (edge
// included); shared by the editors that give up the focus on an outside click.
bool PressIsOutside(const QWidget* widget, QEvent* event);

// What a text field takes from the active scheme beside its style sheet: the placeholder's
// colour and its drop shadow.
void StyleFieldForScheme(QWidget* field, QGraphicsDropShadowEffect* shadow);
