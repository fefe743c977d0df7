#pragma once

#include <functional>

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include "gui/toolkit/themed-widget.h"

class PushButton;
class QLabel;
class QPropertyAnimation;
class QTimer;

// The in-app notification card: product name, optional picture and title, and a message cut to
// the lines the card has room for. It fades in at the primary screen's bottom-right corner,
// stays five seconds and fades out; a press on it runs its callback.
class NotificationWidget : public ThemedWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 356;
  static constexpr int kHeight = 171;
  // Only this many characters of a message are laid out: the card shows a few lines.
  static constexpr int kMaxLaidOutCharacters = 4096;

  NotificationWidget(const QString& title, const QString& message, const QPixmap& icon,
                     std::function<void()> onClick, bool attention, bool withSound,
                     QWidget* parent = nullptr);
  ~NotificationWidget() override;

  void Popup();
  void Reposition();
  bool Attention() const { return attention_; }

  static QString ElideToLines(const QString& text, const QFont& font, int width, int maxLines);

 signals:
  void NotificationClickedSignal();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  void RepositionIfVisible();

  QLabel* logoLabel_ = nullptr;
  PushButton* closeButton_ = nullptr;
  QIcon closeIcon_;
  QIcon closeIconHovered_;
  bool closeHovered_ = false;
  QPointer<QPropertyAnimation> fadeIn_;
  QPropertyAnimation* fadeOut_ = nullptr;
  QTimer* holdTimer_ = nullptr;
  std::function<void()> onClick_;
  bool attention_ = false;
  bool withSound_ = false;
};
