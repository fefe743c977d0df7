#pragma once

#include <memory>

#include <QPoint>
#include <QRect>
#include <QWidget>

class QVBoxLayout;
namespace overlaywindow {
class StackTopKeeper;
}

// The small top-level window a session bar floats in: above every other window without taking
// the focus, corners rounded, exactly the bar's size, at the top centre of the primary screen
// until the user drags it by the bar's background, kept inside its screen. It is kept out of
// what participants see and marked "Velnor_floating_window" for the grabbers.
class SessionControlBarWindow : public QWidget {
  Q_OBJECT

 public:
  explicit SessionControlBarWindow(QWidget* parent = nullptr);
  ~SessionControlBarWindow() override;

  // Once: a null bar, or any bar after the first, is ignored.
  void SetBar(QWidget* bar);
  QWidget* Bar() const { return bar_; }
  // Raised and shown without activation; with `resetPlacement` back at the top centre.
  void ShowOnTop(bool resetPlacement);
  void HideAndRemember();
  // The live geometry while visible, else the one remembered when last hidden (null if never).
  QRect CurrentGeometry() const;
  // Fits the window to its bar, then places it: top centre, or clamped into its screen.
  void Relayout();
  // A screen was added or removed or the primary one changed: back to the top centre when
  // visible.
  void OnScreensChanged();

  bool AutomaticPlacement() const { return automaticPlacement_; }
  bool Dragging() const { return dragging_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceOnScreen();
  void ClampToScreen();
  void Place();
  void ApplyShape();

  QWidget* bar_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
  bool dragging_ = false;
  int pressX_ = 0;
  int pressY_ = 0;
  QPoint windowAtPress_;
  bool automaticPlacement_ = true;
  QRect rememberedGeometry_;
  std::unique_ptr<overlaywindow::StackTopKeeper> keeper_;
};
