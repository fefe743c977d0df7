/*
 * Shows a picture as a selectable thumbnail and reports selection and removal by signals. A file
 * is first kept as a pending path; DecodePending reads it when needed, the image overload of
 * LoadPicture crops it into cropped_, and SetScale derives scaled_, which paintEvent draws. Mouse
 * input arrives through event(), which changes the hover and selection flags or opens the menu. A
 * click selects the thumbnail but nothing here deselects it, so the owner must call
 * SetSelected(false) on the others.
 */
#include "gui/toolkit/webcam-background-thumbnail.h"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/session-preview-resources.h"
#include "gui/toolkit/tintable-icon.h"

namespace {
constexpr int kLargestScale = 4;
}  // namespace

WebcamBackgroundThumbnail::WebcamBackgroundThumbnail(const QString& path, QSize size,
                                                     QWidget* parent)
    : QWidget(parent), path_(path), size_(size) {
  Init();
  LoadPicture(path);
}

WebcamBackgroundThumbnail::WebcamBackgroundThumbnail(const QString& path, const QImage& picture,
                                                     QSize size, QWidget* parent)
    : QWidget(parent), path_(path), size_(size) {
  Init();
  LoadPicture(picture);
}

void WebcamBackgroundThumbnail::Init() {
  InitSessionPreviewResources();
  setFixedSize(size_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setMouseTracking(true);
  setStyleSheet(QStringLiteral(".QWidget { background-color: transparent; }"));
  // Built-in pictures cannot be removed; decided once, a later SetPath keeps it.
  removable_ = !path_.startsWith(QStringLiteral(":/"));
  contextMenu_ = new Menu(this);
  contextMenu_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  removeAction_ = contextMenu_->addAction(tr("Remove"));
  removeAction_->setFont(FontManager::RegularFont(12));
  connect(removeAction_, &QAction::triggered, this, &WebcamBackgroundThumbnail::RemoveBackground);
}

// Only notes the path. Emptying both pixmaps drops the former picture at once, and a second call
// before decoding replaces the file, so just the last one is read.
void WebcamBackgroundThumbnail::LoadPicture(const QString& file) {
  cropped_ = QPixmap();
  scaled_ = QPixmap();
  pendingFile_ = file;
  decodePending_ = true;
}

void WebcamBackgroundThumbnail::DecodePending() {
  if (!decodePending_) return;
  // LoadPicture reaches SetScale, which calls this method again; the cleared flag makes that inner
  // call return at once.
  decodePending_ = false;
  LoadPicture(QImage(std::exchange(pendingFile_, QString())));
}

// Not const, because the call may decode. The reference is to the member, so a later SetPath
// empties the pixmap behind it.
const QPixmap& WebcamBackgroundThumbnail::CroppedPicture() {
  DecodePending();
  return cropped_;
}

const QPixmap& WebcamBackgroundThumbnail::ScaledPicture() {
  DecodePending();
  return scaled_;
}

void WebcamBackgroundThumbnail::LoadPicture(const QImage& picture) {
  // A decoded picture replaces a file still waiting, which would otherwise overwrite it at the
  // next paint.
  decodePending_ = false;
  pendingFile_.clear();
  cropped_ = QPixmap();
  scaled_ = QPixmap();
  // A file that cannot be read arrives as a null image; both pixmaps then stay empty and the frame
  // is painted without a fill.
  if (picture.isNull()) return;
  const int W = size_.width();
  const int H = size_.height();
  const int w = picture.width();
  const int h = picture.height();
  // The largest centred area with the thumbnail's proportions. For 100x75 and a 1920x1080 picture
  // the width is min(100 * 1080 / 75, 1920) = 1440 and the height min(75 * 1920 / 100, 1080) =
  // 1080, so 240 pixels go on the left and on the right.
  const int cropWidth = std::min(W * h / H, w);
  const int cropHeight = std::min(H * w / W, h);
  QImage cropped = picture.copy((w - cropWidth) / 2, (h - cropHeight) / 2, cropWidth, cropHeight);
  // Only what a screen of up to four times the density shows is kept: a stored picture of
  // 2048x2048 pixels would otherwise stay in memory whole for a 100x75 thumbnail.
  const QSize largest = size_ * kLargestScale;
  if (cropped.width() > largest.width() || cropped.height() > largest.height()) {
    cropped = cropped.scaled(largest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  cropped_ = QPixmap::fromImage(std::move(cropped));
  SetScale(devicePixelRatioF());
}

void WebcamBackgroundThumbnail::SetScale(double ratio) {
  DecodePending();
  scale_ = ratio;
  if (cropped_.isNull()) {
    scaled_ = QPixmap();
    return;
  }
  // Made in device pixels: 100x75 at ratio 2 becomes 200x150, and the ratio set on the pixmap
  // makes it paint as 100x75 again. The crop already has these proportions, up to rounding.
  scaled_ = cropped_.scaled(static_cast<int>(size_.width() * ratio),
                            static_cast<int>(size_.height() * ratio), Qt::IgnoreAspectRatio,
                            Qt::SmoothTransformation);
  scaled_.setDevicePixelRatio(ratio);
}

void WebcamBackgroundThumbnail::SetSelected(bool selected) {
  selected_ = selected;
  repaint();
}

void WebcamBackgroundThumbnail::SetHovered(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  update();
}

void WebcamBackgroundThumbnail::SetPath(const QString& path, const QString& picturePath) {
  path_ = path;
  // With no separate picture path the picture comes from path itself; the signals report path
  // either way.
  LoadPicture(picturePath.isEmpty() ? path : picturePath);
  update();
}

void WebcamBackgroundThumbnail::SetContextMenuEnabled(bool enabled) {
  contextMenuEnabled_ = enabled;
}

void WebcamBackgroundThumbnail::RemoveBackground() {
  emit BackgroundRemoveSignal(path_);
}

bool WebcamBackgroundThumbnail::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Enter:
      hovered_ = true;
      repaint();
      break;
    case QEvent::Leave:
      hovered_ = false;
      repaint();
      break;
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        if (contextMenuEnabled_) {
          // For a built-in picture the menu still opens, with its entry disabled.
          removeAction_->setEnabled(removable_);
          contextMenu_->exec(mapToGlobal(QPoint(0, 0)) + QPoint(25, height() / 2));
        }
      } else {
        // Every button but the right one selects. The flag is set first, so receivers of the
        // signal already find Selected() true.
        SetSelected(true);
        emit BackgroundSelected(path_);
      }
      break;
    default:
      break;
  }
  // Passed on in every case, as QWidget::event dispatches to paintEvent and the other handlers.
  return QWidget::event(event);
}

void WebcamBackgroundThumbnail::paintEvent(QPaintEvent*) {
  DecodePending();
  // The window may have moved to a screen of another density since the pixmap was made.
  if (scale_ != devicePixelRatioF()) SetScale(devicePixelRatioF());
  const QColor accent(ColorManager::Instance()->Color(Accent));
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (selected_) {
    painter.setPen(QPen(accent, 3));
  } else if (hovered_) {
    QColor light = accent;
    light.setAlpha(140);
    painter.setPen(QPen(light, 3));
  } else {
    painter.setPen(Qt::NoPen);
  }
  // The inset leaves room for the pen: 3 pixels wide and centred on the edge at 5, it covers 3.5
  // to 6.5.
  const QRectF frame(5, 5, width() - 10, height() - 10);
  // The picture starts at the widget's corner, not the frame's, so the frame cuts off its outer 5
  // pixels.
  painter.setBrushOrigin(0, 0);
  painter.setBrush(scaled_.isNull() ? QBrush(Qt::NoBrush) : QBrush(scaled_));
  painter.drawRoundedRect(frame, 10, 10, Qt::AbsoluteSize);
  if (hovered_ && !selected_) {
    QColor veil = accent;
    veil.setAlpha(45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(veil);
    painter.drawRoundedRect(frame, 10, 10, Qt::AbsoluteSize);
  }
  if (selected_) {
    // At width 100 the mark is 24 wide and starts at 100 - 10 - 24 = 66; at width 80 it is 18 wide
    // and starts at 80 - 7 - 18 = 55.
    const bool small = size_.width() < 100;
    const int mark = small ? 18 : 24;
    const int margin = small ? 7 : 10;
    const QRect place(width() - margin - mark, margin, mark, mark);
    // The white shape goes first so that the accent outline lies on top of it.
    TintableIcon(QStringLiteral(":/icons/check_solid"), QSize(mark, mark))
        .ToIcon(Qt::white)
        .paint(&painter, place);
    TintableIcon(QStringLiteral(":/icons/check_outline"), QSize(mark, mark))
        .ToThemedIcon(Accent)
        .paint(&painter, place);
  }
}
