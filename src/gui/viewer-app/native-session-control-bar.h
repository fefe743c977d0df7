#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/session/session-control-bar.h"

class AiMenu;
class CaptionsMenu;
class DurationAndRecordWidget;
class Menu;
class NCAdminShareWidget;
class NCAppBarMenuItemWidget;
class NCAppBarZoomWidget;
class NCInteractionModeWidget;
class NCSessionQualityWidget;
class NetworkQualityWidget;
class PresenterRestrictionWidget;
class PushButton;
class QAction;
class QHideEvent;
class QLabel;
class QShowEvent;
class QTimer;
class QWidgetAction;
class SelectShareButton;
class ShareWindowSizeEntries;

// The row of session controls of a viewer: the base bar with the connection badge and the
// duration pill, the viewer's own share, the presenter swap, the restriction, the host share
// administration, the interaction mode, the spectator mark, the video quality, and the "More"
// menu with the screens that can be shown. One class for the bar over the viewer window, the
// floating one, the session tab's and the session hub's, and each screen window's; the flags its
// controller sets decide which controls show. It sends nothing by itself: the controller
// connects its actions and children, and it relays only a few of its children as its own
// signals.
class NativeSessionControlBar : public SessionControlBar {
  Q_OBJECT

 public:
  // (share key, label): a screen that can be shown.
  using ScreenList = QList<QPair<QString, QString>>;

  // `standalone`: the viewer window's, the floating and every screen window's bar; not the
  // session tab's nor the session hub's.
  explicit NativeSessionControlBar(bool standalone, QWidget* parent = nullptr);
  ~NativeSessionControlBar() override;

  // State; each setter re-applies the visibility of the controls.
  void SetAudioOnly(bool audio_only);
  // True once makes this a screen window's bar for good: window-size entries and relays.
  void SetWindowBar(bool window_bar);
  void SetOutsideViewer(bool outside_viewer);
  void SetHostWindowClosed(bool host_window_closed);
  void SetAdministrator(bool administrator);
  void SetInteractionAllowed(bool interaction_allowed);
  void SetQualityAllowed(bool quality_allowed);
  void SetOwnScreenShared(bool own_screen_shared);
  void SetCtrlAltDelAllowed(bool ctrl_alt_del_allowed);
  void SetSpectator(bool spectator);
  void SetMeshCapable(bool mesh_capable);
  // The screen entries of "More": every screen but the one this bar's view shows.
  void SetShareKey(const QString& share_key);
  void SetShownShareKey(const QString& shown_share_key);
  void SetScreens(const ScreenList& screens);
  // The group icon in place of the product avatar.
  void ShowUsersIcon(bool show);

  bool IsStandalone() const { return standalone; }
  bool AudioOnly() const { return audio_only; }
  bool IsWindowBar() const { return window_bar; }
  bool OutsideViewer() const { return outside_viewer; }
  bool HostWindowClosed() const { return host_window_closed; }
  bool IsAdministrator() const { return administrator; }
  bool IsInteractionAllowed() const { return interaction_allowed; }
  bool IsQualityAllowed() const { return quality_allowed; }
  bool OwnScreenShared() const { return own_screen_shared; }
  bool MeshCapable() const { return mesh_capable; }
  bool CtrlAltDelAllowed() const { return ctrl_alt_del_allowed; }
  bool IsSpectator() const { return spectator; }
  QString ShareKey() const { return share_key; }
  QString ShownShareKey() const { return shown_share_key; }
  const ScreenList& Screens() const { return screens; }
  // The screen entries and their separator as they stand in "More", top to bottom.
  const QList<QAction*>& ScreenEntries() const { return screen_entries; }

  // What the controller connects and drives.
  DurationAndRecordWidget* DurationWidget() const { return duration_widget; }
  NetworkQualityWidget* QualityBadge() const { return quality_badge; }
  PushButton* SpectatorButton() const { return spectator_button; }
  PushButton* SwapButton() const { return swap_button; }
  NCInteractionModeWidget* InteractionModeWidget() const { return interaction_mode_widget; }
  NCAdminShareWidget* AdminShareWidget() const { return admin_share_widget; }
  SelectShareButton* ShareButton() const { return share_button; }
  PresenterRestrictionWidget* RestrictionWidget() const { return restriction_widget; }
  NCSessionQualityWidget* QualityWidget() const { return quality_widget; }
  QAction* MuteAction() const { return mute_action; }
  Menu* MoreMenu() const { return more_menu; }
  QAction* ToolbarAction() const { return toolbar_action; }
  QAction* StatisticsAction() const { return statistics_action; }
  QAction* UserListAction() const { return user_list_action; }
  QAction* SessionHubAction() const { return session_hub_action; }
  // "Chat" with its shortcut; the base bar's ChatAction() is "Show chat" / "Hide chat".
  QAction* ChatEntryAction() const { return chat_action; }
  QAction* PreferencesAction() const { return preferences_action; }
  QAction* TakePresenterAction() const { return take_presenter_action; }
  QAction* FullscreenAction() const { return fullscreen_action; }
  QAction* CtrlAltDelAction() const { return ctrl_alt_del_action; }
  QAction* ModifierKeysAction() const { return modifier_keys_action; }
  Menu* DrawMenu() const { return draw_menu; }
  QAction* FadeAwayAction() const { return fade_away_action; }
  QAction* EraseMineAction() const { return erase_mine_action; }
  QAction* EraseAllAction() const { return erase_all_action; }
  AiMenu* Ai() const { return ai_menu; }
  CaptionsMenu* Captions() const { return captions_menu; }
  NCAppBarMenuItemWidget* ScaleToFitRow() const { return scale_to_fit_row; }
  NCAppBarZoomWidget* ZoomRow() const { return zoom_row; }
  QLabel* UsersIcon() const { return users_icon; }
  // Null until the bar becomes a screen window's bar.
  ShareWindowSizeEntries* WindowSizeEntries() const { return window_size_entries; }

 signals:
  // A screen entry was chosen; carries its share key.
  void ShowScreenSignal(QString session_token);
  // A screen window's bar: its window-size entries, mode and quality act on its window.
  void WindowFullscreenSignal();
  void WindowScaleToFitSignal();
  void WindowOriginalSizeSignal(uint zoom);
  void WindowInteractionModeSignal(const Json::Value& mode);
  void WindowQualitySignal(QString quality);

 public slots:
  // The presenter's restriction of the window's screen, for the interaction mode.
  void SetPresenterRestriction(const Json::Value& restriction);
  // The quality the window shows.
  void SetWindowQuality(const QString& quality);
  // Offers the first hint whose control shows and whose key is not seen yet.
  void ShowShareHints();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  QAction* MakeAction(const QString& text, int shortcut_row = -1);
  void BuildActions();
  void BuildMoreMenu();
  void PlaceControls();
  void UpdateControls();
  void RebuildScreenEntries();
  void ScheduleShareHints();

  const bool standalone;
  DurationAndRecordWidget* duration_widget = nullptr;
  NetworkQualityWidget* quality_badge = nullptr;
  PushButton* spectator_button = nullptr;
  PushButton* swap_button = nullptr;
  NCInteractionModeWidget* interaction_mode_widget = nullptr;
  NCAdminShareWidget* admin_share_widget = nullptr;
  SelectShareButton* share_button = nullptr;
  PresenterRestrictionWidget* restriction_widget = nullptr;
  NCSessionQualityWidget* quality_widget = nullptr;
  QAction* mute_action = nullptr;
  Menu* more_menu = nullptr;
  QAction* toolbar_action = nullptr;
  QAction* statistics_action = nullptr;
  QAction* user_list_action = nullptr;
  QAction* session_hub_action = nullptr;
  QAction* chat_action = nullptr;
  QAction* preferences_action = nullptr;
  QAction* take_presenter_action = nullptr;
  QAction* fullscreen_action = nullptr;
  QAction* ctrl_alt_del_action = nullptr;
  QAction* modifier_keys_action = nullptr;
  Menu* draw_menu = nullptr;
  QAction* fade_away_action = nullptr;
  QAction* erase_mine_action = nullptr;
  QAction* erase_all_action = nullptr;
  AiMenu* ai_menu = nullptr;
  CaptionsMenu* captions_menu = nullptr;
  NCAppBarMenuItemWidget* scale_to_fit_row = nullptr;
  NCAppBarZoomWidget* zoom_row = nullptr;
  QWidgetAction* scale_to_fit_entry = nullptr;
  QWidgetAction* zoom_entry = nullptr;
  QLabel* users_icon = nullptr;
  ShareWindowSizeEntries* window_size_entries = nullptr;
  QTimer* hint_timer = nullptr;

  QString share_key;
  QString shown_share_key;
  ScreenList screens;
  QList<QAction*> screen_entries;

  bool audio_only = false;
  bool window_bar = false;
  bool outside_viewer = false;
  bool host_window_closed = false;
  bool administrator = false;
  bool interaction_allowed = true;
  bool quality_allowed = true;
  bool own_screen_shared = false;
  bool mesh_capable = true;
  bool ctrl_alt_del_allowed = true;
  bool spectator = false;
  // Whether the last rules showed the host share widget, to schedule hints when it appears.
  bool admin_share_shown = false;
};
