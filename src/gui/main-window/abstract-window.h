#pragma once

#include <QMainWindow>
#include <QString>

// The base of the main window: reports when it becomes visible or minimised and never shows
// itself on another desktop than the user's normal one ("Default").
class AbstractWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit AbstractWindow(QWidget* parent = nullptr);
  ~AbstractWindow() override;

  // The process-wide input-desktop name that every show is checked against.
  static void SetDesktopName(const QString& desktop_name);
  static QString DesktopName();

  void setVisible(bool visible) override;

 signals:
  void OutVisibleWindowSignal(bool visible_window);
  void OutMinimizedWindowSignal(bool is_minimized);

 protected:
  void changeEvent(QEvent* event) override;
};
