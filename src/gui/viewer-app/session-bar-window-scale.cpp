// The window-size rows of the viewer's bars.

#include "gui/viewer-app/session-bar-window-scale.h"

#include <json/value.h>

#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer/app-bar-menu-item-widget.h"

// The origin can be a row of any bar, so every bar is searched. With no match nothing is checked
// or sent. A match with both kinds counts as fit, because fit is tested first.
void SessionBarWindowScale::ScaleWindow(QObject* origin) {
  bool fit = false;
  bool zoom = false;
  for (NativeSessionControlBar* bar : owner_->Bars()) {
    fit = fit || bar->ScaleToFitRow() == origin;
    zoom = zoom || bar->ZoomRow() == origin;
  }
  if (!fit && !zoom) return;
  CheckRows(fit);
  if (!fit) {
    EmitOriginalSize();
    return;
  }
  Json::Value message(Json::objectValue);
  message["type"] = "scale_to_fit_window";
  emit owner_->OutScaleWindowSignal(message);
}

// Checks the zoom row in each bar and writes the percentage to each before EmitOriginalSize runs.
// That order matters: the message is built from what the panel bar's row holds, not from
// zoom_value, so sending first would ask for the previous percentage.
void SessionBarWindowScale::ZoomWindow(unsigned zoom_value) {
  const QList<NativeSessionControlBar*>& bars = owner_->Bars();
  for (NativeSessionControlBar* bar : bars) bar->ScaleToFitRow()->SetChecked(false);
  for (NativeSessionControlBar* bar : bars) bar->ZoomRow()->SetChecked(true);
  for (NativeSessionControlBar* bar : bars) bar->ZoomRow()->SetZoom(zoom_value, false);
  EmitOriginalSize();
}

void SessionBarWindowScale::EmitOriginalSize() {
  Json::Value message(Json::objectValue);
  message["type"] = "scale_original_size";
  message["value"] = static_cast<int>(owner_->PanelBar()->ZoomRow()->Zoom());
  emit owner_->OutScaleWindowSignal(message);
}

// Whichever bar was clicked, it is the panel bar's row that gets triggered, so one click gives one
// trigger. The rows are checked first, so slots of the trigger already find all bars in agreement.
bool SessionBarWindowScale::OnRowReleased(QObject* watched) {
  const QList<NativeSessionControlBar*>& bars = owner_->Bars();
  for (NativeSessionControlBar* bar : bars) {
    if (watched != bar->ZoomRow()) continue;
    CheckRows(false);
    owner_->PanelBar()->ZoomRow()->trigger();
    return true;
  }
  for (NativeSessionControlBar* bar : bars) {
    if (watched != bar->ScaleToFitRow()) continue;
    CheckRows(true);
    owner_->PanelBar()->ScaleToFitRow()->trigger();
    return true;
  }
  return false;
}

void SessionBarWindowScale::CheckRows(bool fit) {
  for (NativeSessionControlBar* bar : owner_->Bars()) {
    bar->ScaleToFitRow()->SetChecked(fit);
    bar->ZoomRow()->SetChecked(!fit);
  }
}
