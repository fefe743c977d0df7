// The sharing user's global shortcuts: every bar hears every event, but a pressed combination
// acts once (through the floating bar), while a reconfigured one updates every bar's labels.

#include <QAction>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/host-session/host-session-control-bar.h"
#include "gui/host-session/interaction-mode-widget.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/viewer/interaction-mode-widget.h"

namespace {

bool IsViewerModeRow(const std::string& type) {
  return type == "viewer_control_mode" || type == "viewer_spotlight_mode" ||
         type == "viewer_draw_mode";
}

bool IsHostModeRow(const std::string& type) {
  return type == "no_control_input_mode" || type == "free_control_input_mode" ||
         type == "spotlight_input_mode" || type == "draw_input_mode" ||
         type == "draw_together_input_mode";
}

}  // namespace

void SessionBarWidget::Shortcuts(const Json::Value& shortcut) {
  const JsonMembers members(shortcut);
  const std::string type = members.String("type", "");
  const std::string event = members.String("event", "");
  const bool detected = event == "detected";

  if (IsViewerModeRow(type)) {
    // Only the window bar of the active window acts on a press; labels follow everywhere.
    if (!detected || (windowBar_ && window() && window()->isActiveWindow())) {
      controlBar_->ViewerInteractionMode()->OnShortcut(shortcut);
    }
    return;
  }
  if (detected && !(Floating() && members.String("hook", "") == "host_hook")) return;
  if (!detected && event != "changed") return;

  if (IsHostModeRow(type)) {
    interactionMode_->OnShortcut(shortcut);
    return;
  }
  struct Row {
    const char* type;
    int row;  // -1: no action follows the key sequence
    QAction* action;
    void (SessionBarWidget::*press)();
  };
  const Row rows[] = {
      {"session_bar", 0, toolbarAction_, &SessionBarWidget::HideOrShowToolBar},
      {"chat", 2, chatAction_, &SessionBarWidget::OutHideOrShowChatSessionWidgetSignal},
      {"audio_state", 6, muteAction_, &SessionBarWidget::OutAudioInputMutedSignal},
      {"end_session", -1, nullptr, &SessionBarWidget::OutEndSessionSignal},
      {"record_session", 8, recordAction_, &SessionBarWidget::OutSessionRecord},
      {"user_list", 1, userList_, &SessionBarWidget::ShowOrHideUserListSignal},
  };
  for (const Row& row : rows) {
    if (type != row.type) continue;
    if (detected) {
      VLOG(kLogVerbose) << "SessionBarWidget: shortcut " << type;
      (this->*row.press)();
    } else if (row.action) {
      row.action->setShortcut(ViewerShortcutSequence(row.row));
    }
    return;
  }
}
