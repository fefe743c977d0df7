#pragma once

#include <QIcon>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QTimer>

#include "gui/toolkit/themed-widget.h"

// The button of the whole interface. Its type fixes height, font, focus and look; it follows
// scheme changes by itself, shows its tool tip once the mouse has rested 500 ms on it, and can
// keep transparent room to the right of its icon.
class PushButton : public QPushButton {
  Q_OBJECT

 public:
  enum ButtonType : int { Accent = 0, Neutral = 1, Critical = 2, DialogDefault = 3, Plain = 4 };

  PushButton(const QString& text, ButtonType type, QWidget* parent = nullptr);
  explicit PushButton(ButtonType type, QWidget* parent = nullptr);
  ~PushButton() override;

  ButtonType Type() const { return type_; }
  // Replaces the type's sheet as written (tokens stay unresolved); empty returns to it.
  void SetCustomStyleSheet(const QString& sheet);
  // Transparent pixels right of the icon, at the icon size the button has now.
  void SetIconPadding(int padding);
  // Use this rather than setIcon while a padding is set: the unpadded icon is kept.
  void SetButtonIcon(const QIcon& icon);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private slots:
  void ShowToolTip();
  void ApplyTheme();

 private:
  void Init(ButtonType type);
  void RenderPaddedIcon();

  ButtonType type_ = Accent;
  QTimer toolTipTimer_{this};  // a child, so tests can find it
  QIcon icon_;
  QSize paddedIconSize_;
  int iconPadding_ = 0;
  double renderedPixelRatio_ = -1.0;
  QString customStyleSheet_;
};

// A primary button and a narrow caret button side by side in one container, split by a 1 px
// line. It has no look of its own: subclasses style the container and both halves.
class SplitButton : public ThemedWidget {
  Q_OBJECT

 public:
  SplitButton(int height, int primaryWidth, int caretWidth, QWidget* parent = nullptr);
  ~SplitButton() override;

  void SetPrimaryToolTip(const QString& text);
  void SetCaretToolTip(const QString& text);
  // The caret stops looking hovered: the menu it opened took the mouse's leave event.
  void ClearCaretHover();

 signals:
  void PrimaryClickedSignal();
  void CaretClickedSignal();

 protected:
  QWidget* container = nullptr;
  QPushButton* primaryButton = nullptr;
  QWidget* separator = nullptr;
  QPushButton* caretButton = nullptr;
};
