#pragma once

#include <QList>
#include <QString>

#include "gui/toolkit/themed-widget.h"

class QLabel;
class QPushButton;

// The rating row of the post-session dialog: five emojis from a pouting face to heart-shaped
// eyes, and below them the title of the one under the pointer or, elsewhere, of the chosen one.
class EmojiRatingWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit EmojiRatingWidget(QWidget* parent = nullptr);
  ~EmojiRatingWidget() override;

  // Forgets the choice and the hover and empties the caption, without a signal.
  void Init();
  void UpdateButtonStyles();

  const QList<QPushButton*>& Buttons() const { return buttons_; }
  QLabel* TitleLabel() const { return titleLabel_; }

 signals:
  void RatingClickedSignal(QString rating_title, int rating_index, int ratings_count);

 public slots:
  void EmojiClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  QLabel* titleLabel_ = nullptr;
  QList<QPushButton*> buttons_;
  QPushButton* selected_ = nullptr;
  QPushButton* hovered_ = nullptr;
};
