/*
 * Adds the window-size entries to a menu and turns clicks on them into signals. The two size rows
 * are widgets inside widget actions, so their clicks are caught by an event filter rather than
 * taken from triggered(). Both Select methods set the two check marks together before emitting,
 * which keeps the sizes exclusive.
 */
#include "gui/viewer/share-window-size-entries.h"

#include <QEvent>
#include <QMenu>
#include <QWidgetAction>

#include "gui/toolkit/font-manager.h"
#include "gui/viewer/app-bar-menu-item-widget.h"

ShareWindowSizeEntries::ShareWindowSizeEntries(QMenu* menu, QAction* before) : QObject(menu) {
  fullscreen_ = new QAction(tr("Toggle fullscreen"), this);
  fullscreen_->setFont(FontManager::RegularFont(14));
  scaleRow_ = new NCAppBarMenuItemWidget(tr("Scale to fit window"));
  scaleRow_->SetChecked(true);
  scaleAction_ = new QWidgetAction(this);
  // The action takes ownership of the row widget, here and for the zoom row below.
  scaleAction_->setDefaultWidget(scaleRow_);
  zoomRow_ = new NCAppBarZoomWidget(tr("Original size"));
  zoomAction_ = new QWidgetAction(this);
  zoomAction_->setDefaultWidget(zoomRow_);
  if (menu) {
    menu->insertAction(before, fullscreen_);
    menu->insertAction(before, scaleAction_);
    menu->insertAction(before, zoomAction_);
    menu->insertSeparator(before);
  }
  for (QObject* watched :
       std::initializer_list<QObject*>{scaleAction_, zoomAction_, scaleRow_, zoomRow_}) {
    watched->installEventFilter(this);
  }
  connect(fullscreen_, &QAction::triggered, this, &ShareWindowSizeEntries::FullscreenSignal);
  // Changing the zoom also selects the original size, even while scale to fit is checked.
  connect(zoomRow_, &NCAppBarZoomWidget::ZoomValueChangedSignal, this,
          &ShareWindowSizeEntries::SelectOriginalSize);
}

// Emits even when this size is already selected, so a repeated click applies it again.
void ShareWindowSizeEntries::SelectScaleToFit() {
  scaleRow_->SetChecked(true);
  zoomRow_->SetChecked(false);
  emit ScaleToFitSignal();
}

void ShareWindowSizeEntries::SelectOriginalSize() {
  scaleRow_->SetChecked(false);
  zoomRow_->SetChecked(true);
  emit OriginalSizeSignal(zoomRow_->Zoom());
}

bool ShareWindowSizeEntries::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    if (watched == scaleAction_ || watched == scaleRow_) {
      SelectScaleToFit();
      // Consumes the release, so neither the row nor the menu handles the click a second time.
      return true;
    }
    if (watched == zoomAction_ || watched == zoomRow_) {
      SelectOriginalSize();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}
