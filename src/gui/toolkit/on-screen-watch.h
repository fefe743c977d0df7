#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Whether a widget can be seen: shown, its window neither minimised nor wholly covered by other
// windows. Animations run only while it holds, so a window out of sight repaints nothing.
class OnScreenWatch : public QObject {
  Q_OBJECT

 public:
  // A child of `widget`, which it watches.
  explicit OnScreenWatch(QWidget* widget);

  bool OnScreen() const;

 signals:
  void Changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The window may change as the widget is put into layouts: looked up again at each show.
  void WatchWindow();
  void Check();

  QWidget* widget_;
  QPointer<QWidget> window_;
  bool last_ = false;
};
