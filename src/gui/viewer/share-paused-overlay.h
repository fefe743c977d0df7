#pragma once

#include <QWidget>

class QLabel;

// Covers a shown screen while the presenter's shared window is minimised or hidden.
class SharePausedOverlay : public QWidget {
  Q_OBJECT

 public:
  explicit SharePausedOverlay(QWidget* parent);

  void SetPaused(bool paused, const QString& presenter_name);

  QString Message() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
};
