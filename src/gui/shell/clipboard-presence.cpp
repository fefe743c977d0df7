/*
 * Forwards both presence queries to the one StatusProfileWidget instance and keeps no state
 * itself.
 */
#include "gui/shell/clipboard-presence.h"

#include "gui/main/status-profile-widget.h"

Json::Value ShellClipboardPresence::InCallStatus() const {
  return StatusProfileWidget::Instance()->InCallStatus();
}

int ShellClipboardPresence::UsersCount() const {
  return StatusProfileWidget::Instance()->UsersCount();
}
