/*
 * Answers modal message boxes while the tested code is blocked in them. A 5 ms timer, which also
 * fires in the box's own event loop, finds the active box, runs `onSight`, notes how the box
 * looked and clicks its first button.
 */
#include "support/message-boxes.h"

#include "support/widget-app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

namespace testsupport {

BoxRecorder::BoxRecorder(std::function<void()> onSight) : onSight_(std::move(onSight)) {
  App();
  poll_.setInterval(5);
  QObject::connect(&poll_, &QTimer::timeout, this, [this] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    if (onSight_) onSight_();
    // Noted before the click, which may close and destroy the box.
    boxes_.push_back({box->windowTitle(), box->text(), static_cast<int>(box->icon()),
                      static_cast<int>(box->standardButtons()), box->defaultButton() != nullptr});
    box->buttons().first()->click();
  });
  poll_.start();
}

std::vector<QString> BoxRecorder::Titles() const {
  std::vector<QString> titles;
  for (const Box& box : boxes_) titles.push_back(box.title);
  return titles;
}

}  // namespace testsupport
