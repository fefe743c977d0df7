/*
 * Shows a camera's live picture above the background choices and keeps the selection, the preview
 * and the hover state in step. The preview runs between show and hide: showEvent registers a frame
 * consumer, and hideEvent or a camera change removes it. A click on a thumbnail updates the local
 * state and then emits a signal, while the public setters change the state silently. Hover is
 * worked out from the global cursor position, because the mouse events arrive both from the panel
 * and from a filter on its window.
 */
#include "gui/session/camera-preview-panel.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/app/webcam-device-module.h"
#include "gui/session/camera-preview-view.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/webcam-background-thumbnail.h"
#include "gui/toolkit/webcam-backgrounds.h"

namespace {

// Three thumbnails and two gaps of 6 fill the width of the view above: 3 * 76 + 2 * 6 = 240. 76x57
// also keeps the view's 4:3 shape.
const QSize kThumbnailSize(76, 57);

}  // namespace

CameraPreviewPanel::CameraPreviewPanel(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  view_ = new CameraPreviewView(this);
  view_->setFixedSize(240, 180);

  none_ = new WebcamBackgroundThumbnail(kNoneBackground, kThumbnailSize, this);
  blur_ = new WebcamBackgroundThumbnail(kBlurBackground, kThumbnailSize, this);
  image_ = new WebcamBackgroundThumbnail(kDefaultPictureBackground, kThumbnailSize, this);
  for (WebcamBackgroundThumbnail* thumbnail : {none_, blur_, image_}) {
    thumbnail->SetContextMenuEnabled(false);
    thumbnail->setCursor(Qt::PointingHandCursor);
  }

  chooseImage_ = new QPushButton(tr("Select an image..."), this);
  chooseImage_->setFlat(true);
  chooseImage_->setCursor(Qt::PointingHandCursor);
  chooseImage_->setFocusPolicy(Qt::NoFocus);
  // Without tracking, the button would get moves only while a mouse button is held, and the hover
  // would go stale over it.
  chooseImage_->setMouseTracking(true);

  connect(none_, &WebcamBackgroundThumbnail::BackgroundSelected, this,
          [this] { SelectBackground(kNoneBackground); });
  connect(blur_, &WebcamBackgroundThumbnail::BackgroundSelected, this,
          [this] { SelectBackground(kBlurBackground); });
  connect(image_, &WebcamBackgroundThumbnail::BackgroundSelected, this,
          [this] { OnImageThumbnailSelected(); });
  connect(chooseImage_, &QPushButton::clicked, this, [this] { OnChooseImageClicked(); });

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 4, 12, 8);
  column->setSpacing(6);
  column->addWidget(view_, 0, Qt::AlignHCenter);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(none_);
  row->addWidget(blur_);
  row->addWidget(image_);
  column->addLayout(row);
  column->addWidget(chooseImage_, 0, Qt::AlignHCenter);

  ColorManager::Subscribe(
      this, [this] { UpdateStyle(); }, true);
  // Needs the thumbnails, so it comes after they are made. No signal goes out for this initial
  // choice.
  SetCurrentBackground(kNoneBackground);
}

CameraPreviewPanel::~CameraPreviewPanel() {
  // Before the view goes: no frame may be written into it any more.
  StopPreview();
  // The override cursor belongs to the application, not to this widget: left in place, the hand
  // would outlive the panel.
  ClearCursorOverride();
}

void CameraPreviewPanel::UpdateStyle() {
  chooseImage_->setFont(FontManager::RegularFont(14));
  chooseImage_->setStyleSheet(ColorManager::Instance()->ResolveTokens(QStringLiteral(
      "QPushButton { color:@accent; background-color:transparent; border:none; padding:0px; }")));
  view_->update();
  for (WebcamBackgroundThumbnail* thumbnail : {none_, blur_, image_}) thumbnail->update();
}

// Reflects a choice without emitting, so an owner can call it from its own handler without a loop.
// An empty path counts as no background and selects the first thumbnail.
void CameraPreviewPanel::SetCurrentBackground(const QString& path) {
  currentBackground_ = path;
  none_->SetSelected(path.isEmpty() || path == kNoneBackground);
  blur_->SetSelected(path == kBlurBackground);
  image_->SetSelected(IsImageBackground(path));
  // The first picture seen becomes the one the image thumbnail offers. With none stored, picture P
  // is adopted; a later call with picture Q changes the current background but leaves P on offer.
  if (customBackground_.isEmpty() && IsImageBackground(path)) SetCustomBackground(path);
}

// The state changes before the signal, so a receiver that reads CurrentBackground() already gets
// the new path.
void CameraPreviewPanel::SelectBackground(const QString& path) {
  SetCurrentBackground(path);
  emit BackgroundSelectedSignal(path);
}

void CameraPreviewPanel::OnImageThumbnailSelected() {
  SelectBackground(customBackground_.isEmpty() ? kDefaultPictureBackground : customBackground_);
}

// Sets which picture the image thumbnail offers; the current background and the selection marks
// stay as they are.
void CameraPreviewPanel::SetCustomBackground(const QString& path) {
  QString chosen = path;
  // Clearing the custom picture while a picture is in use keeps that one on offer. Only when the
  // current background is no picture does the thumbnail go back to the default.
  if (chosen.isEmpty() && IsImageBackground(currentBackground_)) chosen = currentBackground_;
  if (chosen == customBackground_) return;
  customBackground_ = chosen;
  image_->SetPath(chosen.isEmpty() ? kDefaultPictureBackground : chosen, QString());
}

// While hidden the new guid is just stored, and the next showEvent starts with it. While visible
// the preview is restarted; an empty guid then ends with the old picture cleared and no preview.
void CameraPreviewPanel::SetCameraDevice(const QString& guid) {
  if (guid == cameraGuid_) return;
  cameraGuid_ = guid;
  if (isVisible()) {
    StopPreview();
    StartPreview();
  }
}

void CameraPreviewPanel::StartPreview() {
  if (cameraGuid_.isEmpty()) return;
  previewActive_ = true;
  // The callback captures the view alone and runs outside the GUI thread: SetFrame locks for
  // itself, whereas the panel's own fields have no lock and must not be touched there.
  CameraPreviewView* view = view_;
  WebcamDeviceModule::Instance()->AddPreviewConsumer(
      this, cameraGuid_, [view](const uint8_t* frame) { view->SetFrame(frame); });
}

void CameraPreviewPanel::StopPreview() {
  if (!previewActive_) return;
  previewActive_ = false;
  // Unregisters first, under the same key StartPreview used. Clearing first would let a frame that
  // arrives in between bring the old picture back.
  WebcamDeviceModule::Instance()->RemovePreviewConsumer(this);
  view_->ClearFrame();
}

void CameraPreviewPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Looked up at each show, since the panel may have been placed in another window after
  // construction. Moves over the rest of that window do not reach the panel, hence the filter; a
  // panel that is its own window gets them in mouseMoveEvent.
  filteredWindow_ = window();
  if (filteredWindow_ && filteredWindow_ != this) filteredWindow_->installEventFilter(this);
  StartPreview();
}

void CameraPreviewPanel::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (filteredWindow_) filteredWindow_->removeEventFilter(this);
  filteredWindow_ = nullptr;
  StopPreview();
  // No more moves are followed once the filter is gone, so a thumbnail left hovered would still
  // look so at the next show.
  for (WebcamBackgroundThumbnail* thumbnail : {none_, blur_, image_}) thumbnail->SetHovered(false);
  ClearCursorOverride();
}

bool CameraPreviewPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filteredWindow_ &&
      (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave)) {
    // The filter just observes: the event goes on to the window, whose own hover handling depends
    // on it. A Leave needs no special case, as the cursor position is then outside the thumbnails.
    UpdateHover();
  }
  return QWidget::eventFilter(watched, event);
}

void CameraPreviewPanel::mouseMoveEvent(QMouseEvent* event) {
  UpdateHover();
  event->accept();
}

// Presses and releases stay here: the enclosing menu would close or trigger on them.
void CameraPreviewPanel::mousePressEvent(QMouseEvent* event) {
  event->accept();
}

void CameraPreviewPanel::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
}

void CameraPreviewPanel::UpdateHover() {
  // Read from the cursor, not from an event: the callers receive events in different coordinates,
  // and each widget maps this one point into its own.
  const QPoint global = QCursor::pos();
  bool clickable = false;
  for (WebcamBackgroundThumbnail* thumbnail : {none_, blur_, image_}) {
    const bool over = thumbnail->rect().contains(thumbnail->mapFromGlobal(global));
    thumbnail->SetHovered(over);
    clickable = clickable || over;
  }
  clickable = clickable || chooseImage_->rect().contains(chooseImage_->mapFromGlobal(global));
  // Override cursors form a stack, so one is pushed or popped only on a change. Ten moves over one
  // thumbnail push a single hand, and leaving it pops that one; pushing per move would leave nine
  // behind.
  if (clickable == cursorOverridden_) return;
  cursorOverridden_ = clickable;
  if (clickable) {
    QApplication::setOverrideCursor(Qt::PointingHandCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void CameraPreviewPanel::ClearCursorOverride() {
  // Pops only what UpdateHover pushed; an unconditional restore could remove an override set
  // elsewhere in the application.
  if (!cursorOverridden_) return;
  cursorOverridden_ = false;
  QApplication::restoreOverrideCursor();
}

void CameraPreviewPanel::OnChooseImageClicked() {
  // Closing comes first: it hides the panel, which stops the preview and drops the hand cursor
  // before a receiver reacts to the signal. Outside a QMenu the cast gives null and only the
  // signal is sent.
  if (auto* menu = qobject_cast<QMenu*>(window())) menu->close();
  emit ChooseImageSignal();
}
