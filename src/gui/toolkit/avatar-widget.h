#pragma once

// One user's avatar at a fixed size: the picture or initials from AvatarManager, or the initials
// of a name alone; optionally the presence dot with its ring, or the picture washed out while no
// presence is known; round corners or round top corners with a centred crop; clicks reported.

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QPainter;

// The presence dot's colour of a UserStatus (1 Available ... 5 InCall); invalid: no dot.
QColor StatusDotColor(int status);

// How an avatar is drawn over its picture: the presence marks and the shape.
struct AvatarLook {
  bool presence = false;
  int status = 0;
  QColor ringColor;
  int cornerRadius = 0;
  int topRadius = 0;
  int topInset = 0;
};

// The picture an avatar of `size` (logical pixels, at `ratio`) shows for `picture`, as a label
// draws it: centred, at its own size. `stretched`: the label stretches it to `size` (a size
// taken after the picture came), so it is cropped and shaped at the pixels shown. Null for a
// null picture. AvatarWidget shows it in its label; a widget that draws an avatar itself (the
// hub's tiles) paints it the same way.
QPixmap DrawAvatar(const QPixmap& picture, const AvatarLook& look, QSize size, qreal ratio,
                   bool stretched);
// Paints `shown` (from DrawAvatar) in `rect` as the avatar's label does: stretched to the
// rectangle's pixels when `stretched`, else centred. `scaled` keeps the stretched copy
// between paints: the caller clears it when `shown` changes.
void PaintAvatar(QPainter& painter, QWidget* widget, const QRect& rect, const QPixmap& shown,
                 bool stretched, QPixmap* scaled);

class AvatarWidget : public QWidget {
  Q_OBJECT

 public:
  AvatarWidget(const QSize& size, bool presence, QWidget* parent = nullptr);
  ~AvatarWidget() override;

  void SetUser(const QString& email, const QString& name, const QColor& background, bool squared);
  void SetEmail(const QString& email, const QColor& background, bool squared);
  void SetName(const QString& name, const QColor& background, bool squared);
  void SetPixmap(const QPixmap& picture);
  void SetStatus(int status);
  void SetStatusRingColor(const QColor& colour);
  void SetCornerRadius(int radius);
  void SetTopCornerRadius(int radius, int inset);
  void SetAvatarSize(const QSize& size);
  // Takes `size` without drawing: the picture set next (SetUser, SetPixmap, ...) is drawn as a
  // widget made at that size would draw it, not scaled to it.
  void ResizeForNewPicture(const QSize& size);
  // Takes `size` at once and shows the picture on screen stretched to it, without a new crop or
  // shape: for a size whose own picture is drawn soon after (a tile whose grid is changing).
  void StretchUntilRedrawn(const QSize& size);

  // What the label shows now (tests and the gallery look at it).
  QPixmap Shown() const;
  int PixelSize() const;

 signals:
  void AvatarClickedSignal();

 protected:
  bool event(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The widget and its label at `size`, the label stretching its picture or not.
  void TakeSize(const QSize& size, bool scaledContents);
  void Refresh();
  void Render();
  void ImageProfileStored(const QString& email, int size);

  QSize size_;
  QLabel* label_ = nullptr;
  QPixmap picture_;
  int status_ = 0;
  bool presence_ = false;
  QColor ringColor_;
  int mode_ = 0;  // 0 nothing set, 1 user (e-mail and name), 2 name only
  QString email_;
  QString name_;
  QColor background_ = Qt::transparent;
  bool squared_ = false;
  int topRadius_ = 0;
  int topInset_ = 0;
  int cornerRadius_ = 0;
  int askedPixelSize_ = 0;  // of the last fetch, to tell a ratio change on a screen change
};
