/*
 * Keeps one pointer per session token in one of two states: a plain record in waiting_ while it is
 * hidden, or a real widget in widgets_ once it has to show, move, be raised or show the eraser.
 * MakeIfWaiting moves a token from the first map to the second, and Make applies the state
 * gathered so far. Visibility combines the participant's own privilege flag with the shared hide
 * flags, and for the local token also with whether the pointer is over a shown screen. Interaction
 * modes are stored per token apart from the widgets, so they outlast both the wait and the host's
 * draw mode.
 */
#include "gui/overlays/mouse-widget-manager.h"

#include <cmath>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/overlays/mouse-widget-linux.h"
#include "gui/toolkit/overlay-window-linux.h"

namespace {

bool IsLocal(const QString& token) { return token == QLatin1String(MouseWidgetManager::kLocalToken); }

// What a participant without a stored mode returns to when the host stops drawing.
Json::Value ControlMode() {
  Json::Value mode(Json::objectValue);
  mode["type"] = "control";
  return mode;
}

}  // namespace

MouseWidgetManager::MouseWidgetManager() { VLOG(kLogVerbose) << "MouseWidgetManager: create"; }

MouseWidgetManager::~MouseWidgetManager() {
  VLOG(kLogVerbose) << "MouseWidgetManager: destroy";
  // The map is emptied before the first signal, so a receiver that asks for a token during the
  // teardown finds no widget instead of one already deleted.
  std::map<QString, MouseWidget*> widgets;
  widgets.swap(widgets_);
  for (auto& [token, widget] : widgets) {
    if (!widget) continue;
    emit MouseWidgetRemovedSignal(widget->winId());
    delete widget;
  }
}

// Only looks up: a waiting participant gives null here, and its widget stays unmade. Use
// MakeIfWaiting where the call itself should bring the pointer into being.
MouseWidget* MouseWidgetManager::Made(const QString& session_token) const {
  const auto found = widgets_.find(session_token);
  return found == widgets_.end() ? nullptr : found->second;
}

MouseWidget* MouseWidgetManager::Widget(const QString& session_token) {
  return MakeIfWaiting(session_token);
}

// Null means the token is in neither map. Otherwise the token ends up in widgets_ only, which
// keeps the rule that it is never in both maps.
MouseWidget* MouseWidgetManager::MakeIfWaiting(const QString& session_token) {
  if (MouseWidget* widget = Made(session_token)) return widget;
  const auto found = waiting_.find(session_token);
  if (found == waiting_.end()) return nullptr;
  // Copied, because the erase on the next line destroys the record that Make still needs.
  const Waiting waiting = found->second;
  waiting_.erase(found);
  return Make(session_token, waiting);
}

bool MouseWidgetManager::ShowsNow(const QString& session_token, bool hidden_by_privileges) const {
  return !hidden_by_privileges && !IsHidden(session_token);
}

// The general flags hide all pointers; the pointer's position over a shown screen hides the local
// one alone. The privilege flag is not included, so callers add it themselves.
bool MouseWidgetManager::IsHidden(const QString& session_token) const {
  return hide_.Any() || (IsLocal(session_token) && local_pointer_over_shown_screen_);
}

// Brings one pointer in line with the current flags. A waiting one is either made or left as it
// is, since it has no window to hide; a made one is hidden or shown through SetHidden.
void MouseWidgetManager::ApplyVisibility(const QString& session_token) {
  const auto waiting = waiting_.find(session_token);
  if (waiting != waiting_.end()) {
    // Made (and shown) once it has to show.
    if (ShowsNow(session_token, waiting->second.hidden_by_privileges)) MakeIfWaiting(session_token);
    return;
  }
  MouseWidget* widget = Made(session_token);
  if (widget) widget->SetHidden(widget->HiddenByPrivileges() || IsHidden(session_token));
}

// Run after a shared hide flag changes. Widgets hidden by privileges are skipped, as no shared
// flag can make them show.
void MouseWidgetManager::ApplyVisibilityToAll() {
  for (const auto& [token, widget] : widgets_) {
    if (widget && !widget->HiddenByPrivileges()) ApplyVisibility(token);
  }
  // While a general flag is set, ShowsNow is false for each waiting token, so the scan can be left
  // out.
  if (waiting_.empty() || IsHidden(QString())) return;
  // Tokens are collected first because MakeIfWaiting erases from waiting_, which would invalidate
  // the iterator of a loop over that map.
  std::vector<QString> shown;
  for (const auto& [token, waiting] : waiting_) {
    if (ShowsNow(token, waiting.hidden_by_privileges)) shown.push_back(token);
  }
  for (const QString& token : shown) MakeIfWaiting(token);
}

void MouseWidgetManager::AddMouseWidget(const QString& session_token, const QString& username,
                                        const QColor& colour, bool hidden_by_privileges) {
  // Callers remove a token's widget first; should one remain, it goes the same way.
  waiting_.erase(session_token);
  if (Made(session_token)) {
    VLOG(kLogWarning) << "MouseWidgetManager: a participant's pointer replaced";
    // Taken out of the map before the signal and deleted after it: receivers no longer find the
    // old widget by its token, yet the window id they are given still belongs to a live window.
    MouseWidget* old = widgets_[session_token];
    widgets_.erase(session_token);
    emit MouseWidgetRemovedSignal(old->winId());
    delete old;
  }
  Waiting waiting{username, colour, hidden_by_privileges};
  // A pointer that shows now is made now, at the system cursor; a hidden one waits for its
  // first show or move (in a large session most never show).
  if (IsLocal(session_token) || ShowsNow(session_token, hidden_by_privileges)) {
    // The local pointer is made even when hidden, so calls that only look up made widgets, such as
    // SetHostDrawMode and ApplyLocalWidgetLook, reach it from the start.
    Make(session_token, waiting);
  } else {
    waiting_[session_token] = waiting;
  }
}

// Builds the widget and replays the state it missed: capture exclusion, position, interaction mode
// and local look. Showing comes after all of these, so the window does not first appear in the
// wrong place or look. The caller must have removed the token from both maps.
MouseWidget* MouseWidgetManager::Make(const QString& session_token, const Waiting& waiting) {
  const bool hidden_by_privileges = waiting.hidden_by_privileges;
  auto* widget = new MouseWidgetLinux(session_token, waiting.username, waiting.colour,
                                      display_mode_, hidden_by_privileges, nullptr);
  // Registered before the rest, because ApplyLocalWidgetLook below finds the widget through Made.
  widgets_[session_token] = widget;
  if (excluded_from_capture_) widget->SetExcludedFromCapture(true);
  QPoint root;
  if (overlaywindow::PointerRootPosition(&root) && overlaywindow::ScreenAtRoot(root)) {
    // Root pixels become desktop pixels by subtracting the desktop origin: a pointer at root
    // (2500, 300) with the origin at (1920, 0) gives Move(580, 300). If the position can't be read
    // or lies on no screen, the widget isn't moved here.
    const QPoint desktop = root - overlaywindow::DesktopOriginInRoot();
    widget->Move(desktop.x(), desktop.y());
  }
  widget->Dim();
  // The host's draw mode takes precedence over the participant's stored mode, which stays in
  // interaction_modes_ until HostInteractionChanged restores it.
  if (host_draw_mode_) {
    Json::Value draw(Json::objectValue);
    draw["type"] = "draw";
    widget->SetInteractionMode(draw);
  } else if (const auto stored = interaction_modes_.find(session_token);
             stored != interaction_modes_.end()) {
    // The mode it was given while it waited.
    widget->SetInteractionMode(stored->second);
  }
  if (IsLocal(session_token)) ApplyLocalWidgetLook();
  if (ShowsNow(session_token, hidden_by_privileges)) widget->Show();
  emit MouseWidgetAddedSignal(widget->winId());
  return widget;
}

void MouseWidgetManager::RemoveMouseWidget(const QString& session_token) {
  // The stored mode goes too, so a later participant with the same token starts in control mode.
  interaction_modes_.erase(session_token);
  waiting_.erase(session_token);
  const auto found = widgets_.find(session_token);
  if (found == widgets_.end()) return;
  MouseWidget* widget = found->second;
  widgets_.erase(found);
  if (!widget) return;
  emit MouseWidgetRemovedSignal(widget->winId());
  delete widget;
}

// A move makes a waiting pointer even if it is hidden; Make then leaves it unshown, but its
// position is kept up to date. Truncation turns (-0.6, 12.9) into (0, 12).
void MouseWidgetManager::MovePeerMouse(const QString& session_token, double x, double y) {
  if (MouseWidget* widget = MakeIfWaiting(session_token)) {
    widget->Move(static_cast<int>(std::trunc(x)), static_cast<int>(std::trunc(y)));
  }
}

void MouseWidgetManager::RaiseMouseWidget(const QString& session_token) {
  if (MouseWidget* widget = MakeIfWaiting(session_token)) {
    widget->ResetPage();
    widget->Raise();
  }
}

void MouseWidgetManager::LowerMouseWidget(const QString& session_token) {
  // A waiting pointer is made dimmed.
  if (MouseWidget* widget = Made(session_token)) {
    widget->ResetPage();
    widget->Dim();
  }
}

// Hands the real cursor's picture to a new owner. Other widgets still showing the system cursor
// are reset and dimmed first, so that at most the new owner shows it. An empty token changes
// nothing, and the previous owner stays.
void MouseWidgetManager::SetInputTokenOwner(const QString& session_token) {
  if (session_token.isEmpty()) return;
  input_token_owner_ = session_token;
  for (const auto& [token, widget] : widgets_) {
    if (token == session_token || !widget || !widget->IsShowingSystemCursor()) continue;
    widget->ResetPage();
    widget->Dim();
  }
  if (MouseWidget* owner = MakeIfWaiting(session_token)) {
    // The picture last stored by UpdateLocalMouseCursor, since the owner may have missed the
    // updates made before it took over.
    owner->SetCursorImage(local_cursor_, local_cursor_id_);
    owner->Raise();
  }
}

void MouseWidgetManager::UpdateLocalMouseCursor(const MouseCursor& cursor, int cursor_id) {
  MouseWidget* owner = Made(input_token_owner_);
  // Only a raised owner in control mode follows the system cursor; a new picture must not replace
  // the pen or eraser of one that draws. The picture is stored below in either case, for the next
  // change of owner.
  if (owner && owner->IsRaised() &&
      JsonMembers(owner->InteractionMode()).String("type", "") == "control") {
    owner->SetCursorImage(cursor, cursor_id);
  }
  local_cursor_ = cursor;
  local_cursor_id_ = cursor_id;
}

void MouseWidgetManager::SetUserInteractionMode(const QString& session_token,
                                                const Json::Value& mode) {
  // Stored before the host check, so a mode that arrives while the host draws, or while the
  // pointer waits, is applied later by HostInteractionChanged or Make.
  interaction_modes_[session_token] = mode;
  if (host_draw_mode_) return;
  if (MouseWidget* widget = Made(session_token)) widget->SetInteractionMode(mode);
}

// Draw mode overrides the participants' modes without touching the stored ones; a type other than
// "draw" ends it and gives each participant its stored mode back, or control mode. The local
// widget is left out at the start, as SetHostDrawMode switches it, but its drawing is ended here.
void MouseWidgetManager::HostInteractionChanged(const Json::Value& interaction_mode) {
  if (JsonMembers(interaction_mode).String("type", "") == "draw") {
    host_draw_mode_ = true;
    for (const auto& [token, widget] : widgets_) {
      if (widget && !IsLocal(token)) widget->SetInteractionMode(interaction_mode);
    }
    return;
  }
  host_draw_mode_ = false;
  for (const auto& [token, widget] : widgets_) {
    if (!widget) continue;
    if (IsLocal(token)) {
      widget->SetDrawMode(false);
      continue;
    }
    const auto stored = interaction_modes_.find(token);
    widget->SetInteractionMode(stored != interaction_modes_.end() ? stored->second : ControlMode());
  }
}

void MouseWidgetManager::SetHostDrawMode(bool draw_mode) {
  if (MouseWidget* widget = Made(QString::fromLatin1(kLocalToken))) widget->SetDrawMode(draw_mode);
}

void MouseWidgetManager::ShowEraserInDrawMode(const QString& session_token, bool show_eraser) {
  if (MouseWidget* widget = MakeIfWaiting(session_token)) widget->ShowEraser(show_eraser);
}

void MouseWidgetManager::SetUserCursorHidden(const QString& session_token, bool hidden) {
  const auto waiting = waiting_.find(session_token);
  if (waiting != waiting_.end()) {
    // Recorded first, because ApplyVisibility reads it: permission given while no hide flag is set
    // makes and shows the pointer at once.
    waiting->second.hidden_by_privileges = hidden;
    ApplyVisibility(session_token);
    return;
  }
  MouseWidget* widget = Made(session_token);
  if (!widget || widget->HiddenByPrivileges() == hidden) return;
  widget->SetHiddenByPrivileges(hidden);
  if (hidden) {
    widget->SetHidden(true);
  } else {
    // Permission alone does not show the pointer: it stays hidden while a shared flag, such as
    // paused, is set.
    ApplyVisibility(session_token);
  }
}

void MouseWidgetManager::ChangeUsername(const QString& session_token, const QString& name) {
  if (const auto waiting = waiting_.find(session_token); waiting != waiting_.end()) {
    waiting->second.username = name;
  }
  if (MouseWidget* widget = Made(session_token)) widget->SetUsername(name);
}

// With the plain look on, the local name stays hidden whatever display_mode_ says; with it off,
// the local widget follows the same mode as the others.
void MouseWidgetManager::ApplyLocalWidgetLook() {
  MouseWidget* widget = Made(QString::fromLatin1(kLocalToken));
  if (!widget) return;
  widget->SetPlainLook(plain_local_cursor_);
  widget->SetDisplayMode(plain_local_cursor_ ? QString::fromLatin1(MouseWidget::kAlwaysHideCursors)
                                             : display_mode_);
}

void MouseWidgetManager::SetLocalCursorPlain(bool plain) {
  if (plain == plain_local_cursor_) return;
  plain_local_cursor_ = plain;
  ApplyLocalWidgetLook();
}

void MouseWidgetManager::SetShowNamesCursors(const QString& mode) {
  VLOG(kLogVerbose) << "MouseWidgetManager: names shown as " << mode.toStdString();
  display_mode_ = mode;
  for (const auto& [token, widget] : widgets_) {
    if (widget) widget->SetDisplayMode(mode);
  }
  // The loop has just given the local widget the general mode too, so its own look has to be put
  // back.
  ApplyLocalWidgetLook();
}

void MouseWidgetManager::ShowNamesAsConfigured() {
  const Json::Value mode =
      ConfigManager::Instance()->Setting("users_options", "show_names_cursors");
  SetShowNamesCursors(mode.isString() ? QString::fromStdString(mode.asString())
                                      : QString::fromLatin1(MouseWidget::kDisplayCursors));
}

void MouseWidgetManager::SetExcludedFromCapture(bool excluded) {
  if (excluded == excluded_from_capture_) return;
  excluded_from_capture_ = excluded;
  for (const auto& [token, widget] : widgets_) {
    if (widget) widget->SetExcludedFromCapture(excluded);
  }
}

void MouseWidgetManager::SetPaused(bool paused) {
  // The flags are independent: clearing this one shows nothing while another is still set, because
  // IsHidden tests them together.
  if (OverlayHideFlags::Change(hide_.paused, paused)) ApplyVisibilityToAll();
}

void MouseWidgetManager::SetHiddenByGrabberMode(bool hidden) {
  if (OverlayHideFlags::Change(hide_.grabberMode, hidden)) ApplyVisibilityToAll();
}

void MouseWidgetManager::SetMiceHiddenFromOS(bool hidden) {
  if (OverlayHideFlags::Change(hide_.miceHiddenFromOS, hidden)) ApplyVisibilityToAll();
}

// The flag itself is unchanged, so SetMiceHiddenFromOS would not be the way to do this; widgets
// that have become visible despite it are hidden again.
void MouseWidgetManager::ReapplyMiceHiddenFromOS() {
  if (!hide_.miceHiddenFromOS) return;
  for (const auto& [token, widget] : widgets_) {
    if (widget && widget->isVisible()) widget->SetHidden(true);
  }
}

void MouseWidgetManager::SetLocalCursorOverSharedScreen(bool over) {
  if (over == local_pointer_over_shown_screen_) return;
  local_pointer_over_shown_screen_ = over;
  const QString local = QString::fromLatin1(kLocalToken);
  MouseWidget* widget = Made(local);
  // Goes through IsHidden instead of using the argument, so leaving the shown screen while paused
  // does not bring the pointer back.
  if (widget && !widget->HiddenByPrivileges()) widget->SetHidden(IsHidden(local));
  const char* state = !widget ? "none" : (widget->isVisible() ? "visible" : "hidden");
  VLOG(kLogVerbose) << "MouseWidgetManager: our cursor over a screen we show " << (over ? 1 : 0)
                    << ", widget " << state;
}

Json::Value MouseWidgetManager::DescribeCursor(const QString& session_token) const {
  // A waiting pointer is hidden.
  MouseWidget* widget = Made(session_token);
  if (!widget || widget->HiddenByPrivileges() || !widget->isVisible()) return Json::Value();
  Json::Value cursor(Json::objectValue);
  cursor["name"] = widget->Username().toStdString();
  cursor["color"] = widget->Colour().name(QColor::HexRgb).toUpper().toStdString();
  cursor["system"] = widget->IsShowingSystemCursor();
  cursor["active"] = widget->IsRaised();
  const QString tool = widget->GetTool();
  // The key is present only while the pen or eraser page is shown.
  if (!tool.isEmpty()) cursor["tool"] = tool.toStdString();
  return cursor;
}

// Answers for waiting pointers as well, without making them. For an unknown token it returns false
// and leaves both outputs untouched.
bool MouseWidgetManager::GetUserTool(const QString& session_token, QString& tool,
                                     QColor& colour) const {
  if (const auto waiting = waiting_.find(session_token); waiting != waiting_.end()) {
    // As it would be made: the host's pen, else its own mode's.
    const auto stored = interaction_modes_.find(session_token);
    const bool draws = host_draw_mode_ ||
                       (stored != interaction_modes_.end() &&
                        JsonMembers(stored->second).String("type", "") == "draw");
    tool = draws ? QStringLiteral("pen") : QString();
    colour = waiting->second.colour;
    return true;
  }
  MouseWidget* widget = Made(session_token);
  if (!widget) return false;
  tool = widget->GetTool();
  colour = widget->Colour();
  return true;
}

void MouseWidgetManager::SetDesktopGeometry(const DesktopGeometry& geometry) {
  {
    // Held only while the list is copied; the log line reads the argument, not the shared member.
    std::lock_guard<std::mutex> lock(mutex_);
    screens_ = geometry.screens;
  }
  VLOG(kLogVerbose) << "MouseWidgetManager: desktop geometry of " << geometry.screens.size()
                    << " screens";
}
