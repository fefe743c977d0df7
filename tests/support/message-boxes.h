#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

namespace testsupport {

// Every modal message box that comes up, as it looked, closed with its first button; `onSight`
// runs first while the box is up (to look at the form behind it).
class BoxRecorder : public QObject {
 public:
  struct Box {
    QString title;
    QString text;
    int icon = 0;
    int buttons = 0;
    bool hasDefault = false;
  };
  explicit BoxRecorder(std::function<void()> onSight = {});
  const std::vector<Box>& Boxes() const { return boxes_; }
  std::vector<QString> Titles() const;
  void Clear() { boxes_.clear(); }

 private:
  QTimer poll_;
  std::vector<Box> boxes_;
  std::function<void()> onSight_;
};

}  // namespace testsupport
