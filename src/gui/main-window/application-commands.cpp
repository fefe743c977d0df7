// Commands from "velnor:" links and second launches, and the switch to another server that a
// link may name.
#include "common/foundation/log-message.h"
#include "gui/main-window/application.h"

namespace {

[[maybe_unused]] const char* Bit(bool value) {
  return value ? "1" : "0";
}

}  // namespace

void Application::WireCommands() {}

void Application::Command(const QString& command) {
  VLOG(kLogVerbose) << "Application: command " << command.toStdString();
}

void Application::ContactListRetrievedYet() {
  contactListRetrieved_ = true;
}

bool Application::SwitchServerForLink(const QString& /*link*/, const QString& /*command*/,
                                      const QUrlQuery& /*query*/) {
  return false;
}

void Application::ApplyPendingServer() {
  pendingServerUrl_.clear();
}
