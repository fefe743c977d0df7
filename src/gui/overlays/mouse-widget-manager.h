#pragma once

#include <map>
#include <mutex>
#include <vector>

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/capture/sharing-types.h"
#include "gui/overlays/overlay-hide-flags.h"

class MouseWidget;

// The participants' pointers over the local screen, one widget per session token ("0" is the
// local user): whether each shows, how it looks, and their windows for the input handler.
class MouseWidgetManager : public QObject {
  Q_OBJECT

 public:
  static constexpr char kLocalToken[] = "0";

  MouseWidgetManager();
  // Deletes the widgets left, each reported removed first.
  ~MouseWidgetManager() override;

  // A token that has a widget gets a new one in its place; the old window goes.
  void AddMouseWidget(const QString& session_token, const QString& username,
                      const QColor& colour, bool hidden_by_privileges);
  void RemoveMouseWidget(const QString& session_token);
  // Desktop pixels, truncated toward zero.
  void MovePeerMouse(const QString& session_token, double x, double y);
  void RaiseMouseWidget(const QString& session_token);
  void LowerMouseWidget(const QString& session_token);
  void SetInputTokenOwner(const QString& session_token);
  void UpdateLocalMouseCursor(const MouseCursor& cursor, int cursor_id);
  void SetUserInteractionMode(const QString& session_token, const Json::Value& mode);
  void SetUserCursorHidden(const QString& session_token, bool hidden);
  void ChangeUsername(const QString& session_token, const QString& name);
  void SetShowNamesCursors(const QString& mode);
  // The "users_options"/"show_names_cursors" value in force.
  QString ShowNamesCursors() const { return display_mode_; }
  // SetShowNamesCursors with the configuration mirror's "users_options"/"show_names_cursors"
  // (a string; "display_cursors" otherwise).
  void ShowNamesAsConfigured();
  void SetExcludedFromCapture(bool excluded);
  void SetLocalCursorPlain(bool plain);
  void SetPaused(bool paused);
  void SetHiddenByGrabberMode(bool hidden);
  void SetMiceHiddenFromOS(bool hidden);
  void ReapplyMiceHiddenFromOS();
  void SetLocalCursorOverSharedScreen(bool over);
  // {"name", "color", "system", "active", "tool"?}; null unless a visible, permitted widget.
  Json::Value DescribeCursor(const QString& session_token) const;
  bool GetUserTool(const QString& session_token, QString& tool, QColor& colour) const;
  void SetDesktopGeometry(const DesktopGeometry& geometry);

  // The widget of a token, made now if it waits for its first show or move; null without a
  // participant: for the tests and the benchmark.
  MouseWidget* Widget(const QString& session_token);
  // Whether the token's widget has been made (a participant may wait without one).
  bool HasWidget(const QString& session_token) const { return Made(session_token) != nullptr; }
  bool IsHidden(const QString& session_token) const;

 signals:
  void MouseWidgetAddedSignal(WId window);
  void MouseWidgetRemovedSignal(WId window);

 public slots:
  void SpaceChanged() {}
  void SetHostDrawMode(bool draw_mode);
  void ShowEraserInDrawMode(const QString& session_token, bool show_eraser);
  void HostInteractionChanged(const Json::Value& interaction_mode);

 private:
  // What a participant's pointer is made from when it first shows or moves: until then a
  // hidden pointer costs no window, labels nor effect.
  struct Waiting {
    QString username;
    QColor colour;
    bool hidden_by_privileges = false;
  };

  MouseWidget* Made(const QString& session_token) const;
  // The made widget, or the waiting one made now; null without a participant.
  MouseWidget* MakeIfWaiting(const QString& session_token);
  MouseWidget* Make(const QString& session_token, const Waiting& waiting);
  bool ShowsNow(const QString& session_token, bool hidden_by_privileges) const;
  void ApplyVisibility(const QString& session_token);
  void ApplyVisibilityToAll();
  void ApplyLocalWidgetLook();

  QString display_mode_;
  bool plain_local_cursor_ = true;
  std::map<QString, MouseWidget*> widgets_;
  std::map<QString, Waiting> waiting_;
  QString input_token_owner_;
  OverlayHideFlags hide_;
  bool local_pointer_over_shown_screen_ = false;
  MouseCursor local_cursor_;
  int local_cursor_id_ = -1;
  bool host_draw_mode_ = false;
  std::map<QString, Json::Value> interaction_modes_;
  bool excluded_from_capture_ = false;
  std::vector<SharableResourceDescription> screens_;
  mutable std::mutex mutex_;
};
