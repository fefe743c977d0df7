#pragma once

#include <QLabel>
#include <QPixmap>

// The number of shares running at once, drawn over a share button's icon (its anchor). Its
// picture also marks the share menu's entries.
class ShareCountBadge : public QLabel {
  Q_OBJECT

 public:
  ShareCountBadge(QWidget* anchor, QWidget* parent);

  // Shown above one share only: a single share never carries a badge.
  void SetCount(int count);
  int Count() const { return count_; }
  // Top-left at the anchor's (8, 8), in the parent's coordinates.
  void Reposition();

  // An accent disc of `diameter` logical pixels at the application's pixel ratio: a white
  // check mark for 0 or less, the count for 1 to 9, "9+" above.
  static QPixmap BadgePixmap(int count, int diameter);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* anchor_;
  int count_ = 0;
};
