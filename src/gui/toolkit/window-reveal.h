#pragma once

#include <QObject>
#include <QWidget>

// Keeps a freshly shown top-level window out of sight until it has painted its first frame, for
// at most 500 ms, so that no half-styled window flashes. On X11 the window is made fully
// transparent (_NET_WM_WINDOW_OPACITY 0) while cloaked; only a compositor shows the difference.
class WindowReveal : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaximumCloakMs = 500;

  // Attaches a WindowReveal to the widget (its parent); null does nothing.
  static void Install(QObject* watched);

  void SetCloaked(bool cloaked);
  bool IsCloaked() const { return cloaked_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit WindowReveal(QWidget* window);
  void UncloakIfCloaked();

  QWidget* window_;
  bool cloaked_ = false;
};

// The platform half: sets or removes the window's opacity property.
void SetNativeWindowCloaked(WId window, bool cloaked);
