#include "gui/viewer/nc-session-bar-widget.h"

#include "common/foundation/log-message.h"

NCSwapSessionDialog::NCSwapSessionDialog(QWidget* parent) : QDialog(parent) {
  VLOG(kLogVerbose) << "NCSwapSessionDialog: create";
}

NCSwapSessionDialog::~NCSwapSessionDialog() {
  VLOG(kLogVerbose) << "NCSwapSessionDialog: destroy";
}

void NCSwapSessionDialog::SetRequest(bool from_host, const QString& host_name) {
  fromHost_ = from_host;
  hostName_ = host_name;
}
