/*
 * Starts the bar hidden by an explicit hide(), so showing its parent does not bring it up.
 */
#include "gui/viewer/nc-session-bar-widget.h"

#include "common/foundation/log-message.h"

NCSessionBarWidget::NCSessionBarWidget(QWidget* parent) : QWidget(parent) {
  VLOG(kLogVerbose) << "NCSessionBarWidget: create";
  hide();
}

NCSessionBarWidget::~NCSessionBarWidget() { VLOG(kLogVerbose) << "NCSessionBarWidget: destroy"; }
