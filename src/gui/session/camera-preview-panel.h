/*
 * Joins a preview view, three background thumbnails and a button into one widget whose camera feed
 * follows its visibility. An owner pushes state in through the setters, which emit nothing, and
 * hears of clicks through the two signals. The two flags at the end pair each start with one stop,
 * for the frame consumer and for the override cursor.
 */
#pragma once

#include <QString>
#include <QWidget>

class CameraPreviewView;
class QPushButton;
class WebcamBackgroundThumbnail;

// The bottom of the camera menu: the chosen camera's live picture and the background choice
// (none, blur, a picture) with "Select an image...". It only reports what the user picked.
class CameraPreviewPanel : public QWidget {
  Q_OBJECT

 public:
  explicit CameraPreviewPanel(QWidget* parent = nullptr);
  ~CameraPreviewPanel() override;

  void SetCurrentBackground(const QString& path);
  void SetCustomBackground(const QString& path);
  void SetCameraDevice(const QString& guid);

  CameraPreviewView* View() const { return view_; }
  WebcamBackgroundThumbnail* NoneThumbnail() const { return none_; }
  WebcamBackgroundThumbnail* BlurThumbnail() const { return blur_; }
  WebcamBackgroundThumbnail* ImageThumbnail() const { return image_; }
  QPushButton* ChooseImageButton() const { return chooseImage_; }
  const QString& CurrentBackground() const { return currentBackground_; }
  const QString& CustomBackground() const { return customBackground_; }
  const QString& CameraDevice() const { return cameraGuid_; }
  bool PreviewActive() const { return previewActive_; }
  bool CursorOverridden() const { return cursorOverridden_; }

 signals:
  void BackgroundSelectedSignal(QString path);
  void ChooseImageSignal();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void StartPreview();
  void StopPreview();
  void SelectBackground(const QString& path);
  void OnImageThumbnailSelected();
  void OnChooseImageClicked();
  void UpdateHover();
  void ClearCursorOverride();
  void UpdateStyle();

  CameraPreviewView* view_ = nullptr;
  WebcamBackgroundThumbnail* none_ = nullptr;
  WebcamBackgroundThumbnail* blur_ = nullptr;
  WebcamBackgroundThumbnail* image_ = nullptr;
  QPushButton* chooseImage_ = nullptr;
  // The window that carries the event filter; set on show and null again after hide.
  QWidget* filteredWindow_ = nullptr;
  QString cameraGuid_;
  QString currentBackground_;
  // The picture offered by the image thumbnail, empty for the default one. It is kept while none
  // or blur is the current background, so the user can return to it.
  QString customBackground_;
  bool previewActive_ = false;
  // True while exactly one override cursor of this panel is on the application's stack.
  bool cursorOverridden_ = false;
};
