#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

class Menu;
class QAction;

// A clickable background picture: centre-cropped, rounded, with a selection frame, a hover veil
// and a check mark; pictures that are files (not built-in) may offer "Remove". A picture given
// by its file is decoded when it is first painted or asked for: a menu that holds thumbnails
// costs nothing to build until it opens.
class WebcamBackgroundThumbnail : public QWidget {
  Q_OBJECT

 public:
  WebcamBackgroundThumbnail(const QString& path, QSize size, QWidget* parent = nullptr);
  // The same, for a picture already decoded (a page that has just stored it reads it once).
  WebcamBackgroundThumbnail(const QString& path, const QImage& picture, QSize size,
                            QWidget* parent = nullptr);

  void SetSelected(bool selected);
  void SetHovered(bool hovered);
  void SetPath(const QString& path, const QString& picturePath);
  void SetContextMenuEnabled(bool enabled);
  void SetScale(double ratio);

  const QString& Path() const { return path_; }
  bool Selected() const { return selected_; }
  bool Hovered() const { return hovered_; }
  bool Removable() const { return removable_; }
  const QPixmap& CroppedPicture();
  const QPixmap& ScaledPicture();
  Menu* ContextMenu() const { return contextMenu_; }
  QAction* RemoveAction() const { return removeAction_; }

 signals:
  void BackgroundSelected(QString path);
  void BackgroundRemoveSignal(QString path);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private slots:
  void RemoveBackground();

 private:
  void Init();
  void LoadPicture(const QString& file);
  void LoadPicture(const QImage& picture);
  void DecodePending();

  QString path_;
  QSize size_;
  QPixmap cropped_;
  QPixmap scaled_;
  // The file still to decode, while `decodePending_`.
  QString pendingFile_;
  bool decodePending_ = false;
  double scale_ = 1.0;
  bool selected_ = false;
  bool hovered_ = false;
  bool removable_ = false;
  bool contextMenuEnabled_ = true;
  Menu* contextMenu_ = nullptr;
  QAction* removeAction_ = nullptr;
};
