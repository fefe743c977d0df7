/*
 * Assembles a session toolbar with its "More" menu and keeps both in step with flags and screen
 * lists pushed in from outside. The flag setters store their value and run UpdateControls, the one
 * place that turns the flags into visibility; the share key and screen list setters run
 * RebuildScreenEntries instead. Onboarding hints form a loop: a single-shot timer calls
 * ShowShareHints, which offers one unseen hint, and that hint's callback starts the timer again.
 * Showing the bar starts this loop, and hiding it withdraws the hints and stops the timer.
 */
#include "gui/viewer-app/native-session-control-bar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QWidgetAction>

#include "gui/app/config-manager.h"
#include "gui/captions/captions-menu.h"
#include "gui/main/onboarding.h"
#include "gui/session/device-split-button.h"
#include "gui/session/share-buttons.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/bar-helpers.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/session-badges.h"
#include "gui/viewer-app/session-bar-timings.h"
#include "gui/viewer/admin-share-widget.h"
#include "gui/viewer/app-bar-menu-item-widget.h"
#include "gui/viewer/interaction-mode-widget.h"
#include "gui/viewer/presenter-restriction-widget.h"
#include "gui/viewer/session-quality-widget.h"
#include "gui/viewer/share-window-size-entries.h"

namespace {

// Rows of the shortcut table.
constexpr int kSessionBarRow = 0;
constexpr int kUserListRow = 1;
constexpr int kChatRow = 2;
constexpr int kStatisticsRow = 3;
// Rows 4 and 5 are not used by this bar. The numbers are handed to ViewerShortcutSequence as they
// are, so they must stay in step with its table.
constexpr int kAudioStateRow = 6;

// Each key ties a hint together: the same string is used to show it, hide it, ask whether it was
// seen and complete it.
const QString kSwapHint = QStringLiteral("swap_presenter");
const QString kGuestShareHint = QStringLiteral("guest_share");
const QString kHostShareHint = QStringLiteral("host_share");
const QString kInteractionHint = QStringLiteral("guest_interaction_mode");
const QString kQualityHint = QStringLiteral("video_quality");

}  // namespace

NativeSessionControlBar::NativeSessionControlBar(bool standalone, QWidget* parent)
    : SessionControlBar(parent), standalone(standalone) {
  users_icon = new QLabel(this);
  // Takes the avatar's size because ShowUsersIcon swaps the two in place.
  users_icon->setFixedSize(ProductAvatar()->size());
  users_icon->setAlignment(Qt::AlignCenter);
  users_icon->hide();
  LeadingLayout()->insertWidget(0, users_icon);

  // The controller enables the camera once the session runs.
  CamButton()->setEnabled(false);
  EndButton()->setFixedSize(standalone ? 64 : 48, 28);

  duration_widget = new DurationAndRecordWidget(this);
  quality_badge = new NetworkQualityWidget(this);
  quality_badge->SetQuality(5);

  spectator_button = new PushButton(PushButton::Plain, this);
  spectator_button->setFixedSize(34, 28);
  spectator_button->setToolTip(tr("Spectator mode enabled"));
  // Disabled because it is a mark, not a control: it takes no clicks.
  spectator_button->setEnabled(false);
  spectator_button->hide();
  interaction_mode_widget = new NCInteractionModeWidget(this);
  admin_share_widget = new NCAdminShareWidget(this);
  share_button = new SelectShareButton(false, this);
  share_button->setFixedSize(44, 28);
  share_button->SetToolTip(tr("Share your screen"));

  // Using a control completes its hint, whether or not the callout was ever shown. The same
  // pattern follows for the other hinted controls.
  connect(share_button, &SelectShareButton::RequestSharingInformationSignal, this,
          [] { Onboarding::Complete(kGuestShareHint); });
  connect(admin_share_widget, &NCAdminShareWidget::MenuShownSignal, this,
          [] { Onboarding::Complete(kHostShareHint); });
  connect(interaction_mode_widget, &NCInteractionModeWidget::MenuShownSignal, this,
          [] { Onboarding::Complete(kInteractionHint); });

  restriction_widget = new PresenterRestrictionWidget(this);
  restriction_widget->hide();
  swap_button = new PushButton(PushButton::Plain, this);
  swap_button->setFixedSize(34, 28);
  swap_button->setCursor(Qt::PointingHandCursor);
  swap_button->setToolTip(tr("Swap the presenter role"));
  swap_button->setIconSize(QSize(16, 16));
  swap_button->hide();
  connect(swap_button, &PushButton::clicked, this, [] { Onboarding::Complete(kSwapHint); });

  take_presenter_action = new QAction(tr("Take the presenter role"), this);
  take_presenter_action->setFont(FontManager::RegularFont(14));
  take_presenter_action->setVisible(false);
  // A second way to the same feature as swap_button, so it completes the same hint.
  connect(take_presenter_action, &QAction::triggered, this,
          [] { Onboarding::Complete(kSwapHint); });

  quality_widget = new NCSessionQualityWidget(this);
  quality_widget->SetPresenterName(QString());
  connect(quality_widget, &NCSessionQualityWidget::MenuShownSignal, this,
          [] { Onboarding::Complete(kQualityHint); });

  hint_timer = new QTimer(this);
  // Single shot: every further hint has to be scheduled anew. Starting a running timer restarts
  // its wait, so several requests in a row lead to one ShowShareHints.
  hint_timer->setSingleShot(true);
  connect(hint_timer, &QTimer::timeout, this, &NativeSessionControlBar::ShowShareHints);

  // The order matters: BuildMoreMenu adds the actions and the draw menu that BuildActions creates,
  // and UpdateControls dereferences the menu entries as well as the widgets.
  BuildActions();
  BuildMoreMenu();
  PlaceControls();
  SetBrandingVisible(standalone);
  SetExpanding(!standalone);
  SetSurfaceBackground(!standalone);
  UpdateControls();
  ApplyTheme();
}

NativeSessionControlBar::~NativeSessionControlBar() = default;

// A negative row, the default, means no shortcut. The bar is the parent and so owns the action,
// whether or not a menu lists it.
QAction* NativeSessionControlBar::MakeAction(const QString& text, int shortcut_row) {
  auto* action = new QAction(text, this);
  action->setFont(FontManager::RegularFont(14));
  if (shortcut_row >= 0) {
    action->setShortcut(ViewerShortcutSequence(shortcut_row));
    // Lets the shortcut work from any active window of the application, not only the one holding
    // this bar.
    action->setShortcutContext(Qt::ApplicationShortcut);
  }
  return action;
}

void NativeSessionControlBar::BuildActions() {
  // Starts without a text, and like session_hub_action it is not put into "More" below; both are
  // reached through their getters.
  mute_action = MakeAction(QString(), kAudioStateRow);
  toolbar_action = MakeAction(tr("Show toolbar"), kSessionBarRow);
  statistics_action = MakeAction(tr("Statistics"), kStatisticsRow);
  user_list_action = MakeAction(tr("User list"), kUserListRow);
  session_hub_action = MakeAction(tr("Show session hub"));
  chat_action = MakeAction(tr("Chat"), kChatRow);
  preferences_action = MakeAction(tr("Preferences"));
  fullscreen_action = MakeAction(tr("Toggle fullscreen"));
  ctrl_alt_del_action = MakeAction(tr("Send Ctrl+Alt+Del"));
  modifier_keys_action = MakeAction(tr("Enable modifier keys"));
  modifier_keys_action->setCheckable(true);

  draw_menu = new Menu(tr("Draw settings"), this);
  draw_menu->setFont(FontManager::RegularFont(14));
  fade_away_action = MakeAction(tr("Automatically fade away drawings"));
  fade_away_action->setCheckable(true);
  const Json::Value fade = ConfigManager::Instance()->Setting("drawing", "automatically_fade_away");
  // A missing or non-boolean setting counts as on.
  fade_away_action->setChecked(fade.isBool() ? fade.asBool() : true);
  // Keeps the tick in step when the setting changes elsewhere. The opposite direction, from a
  // click to the setting, is not handled in this class.
  connect(ConfigManager::Instance(), &ConfigManager::DrawingAutomaticallyFadeAwaySignal,
          fade_away_action, &QAction::setChecked);
  erase_mine_action = MakeAction(tr("Erase my drawing"));
  erase_all_action = MakeAction(tr("Erase all drawings"));
  draw_menu->addActions({fade_away_action, erase_mine_action, erase_all_action});
}

void NativeSessionControlBar::BuildMoreMenu() {
  ai_menu = new AiMenu(this);
  captions_menu = new CaptionsMenu(this);
  scale_to_fit_row = new NCAppBarMenuItemWidget(tr("Scale to fit window"));
  zoom_row = new NCAppBarZoomWidget(tr("Original size"));
  more_menu = new Menu(this);
  more_menu->setFont(FontManager::RegularFont(14));
  // The entries own their rows from here on.
  scale_to_fit_entry = new QWidgetAction(more_menu);
  scale_to_fit_entry->setDefaultWidget(scale_to_fit_row);
  zoom_entry = new QWidgetAction(more_menu);
  zoom_entry->setDefaultWidget(zoom_row);

  // Later insertions go before whatever action is first in the menu, so the screen entries and the
  // window-size entries land above this one.
  more_menu->addAction(fullscreen_action);
  more_menu->addAction(scale_to_fit_entry);
  more_menu->addAction(zoom_entry);
  more_menu->addSeparator();
  more_menu->addAction(ctrl_alt_del_action);
  more_menu->addAction(modifier_keys_action);
  more_menu->addSeparator();
  if (standalone) more_menu->addAction(user_list_action);
  // The base bar's action, not chat_action: the latter carries the shortcut and is only exposed
  // through ChatEntryAction.
  more_menu->addAction(ChatAction());
  more_menu->addAction(statistics_action);
  more_menu->addAction(take_presenter_action);
  more_menu->addSeparator();
  more_menu->addMenu(draw_menu);
  more_menu->addMenu(captions_menu);
  more_menu->addMenu(ai_menu);
  more_menu->addAction(toolbar_action);
  more_menu->addAction(preferences_action);
}

void NativeSessionControlBar::PlaceControls() {
  DeviceLayout()->insertWidget(0, quality_badge);
  // Index 1 counts on the badge having just been inserted at 0: the gap falls between the badge
  // and the device controls.
  DeviceLayout()->insertSpacing(1, 8);
  ShareLayout()->addWidget(share_button);
  ShareLayout()->addWidget(swap_button);
  ShareLayout()->addWidget(restriction_widget);
  if (standalone) {
    ShareLayout()->addSpacing(8);
    // A standalone bar shows its title only for audio-only sessions; SetAudioOnly brings it back.
    SetTitleVisible(false);
  }
  ShareLayout()->addWidget(admin_share_widget);
  ShareLayout()->addWidget(interaction_mode_widget);
  ShareLayout()->addWidget(spectator_button);
  ShareLayout()->addWidget(quality_widget);
  if (standalone) {
    if (QLayout* layout = duration_widget->layout()) layout->setContentsMargins(0, 2, 0, 2);
    SetShareWidget(duration_widget);
  } else {
    // Here the pill is in no layout but is still a child of the bar; unhidden, it would appear
    // with the bar at an unmanaged position.
    duration_widget->hide();
  }
}

void NativeSessionControlBar::ApplyTheme() {
  SessionControlBar::ApplyTheme();
  if (!users_icon) return;  // the base bar themes itself before the children exist
  SetPushButtonIcon(spectator_button, QStringLiteral(":/calls/control_spectator"));
  SetPushButtonIcon(swap_button, QStringLiteral(":/contacts/arrow_path_rounded_square"));
  users_icon->setPixmap(IconPixmap(QStringLiteral(":/calls/users"), QSize(18, 18)));
}

void NativeSessionControlBar::SetAudioOnly(bool value) {
  if (audio_only == value) return;
  audio_only = value;
  // The title of a bar that is not standalone stays visible either way. A standalone one gains it
  // when audio_only turns true and loses it when it turns false.
  SetTitleVisible(audio_only || !standalone);
  UpdateControls();
}

void NativeSessionControlBar::SetWindowBar(bool value) {
  window_bar = value;
  // The entries double as the mark that this setup has run, so a repeated true does not connect
  // the relays twice. A later false only changes the flag and the visibility rules; the entries
  // and the connections stay.
  if (window_bar && !window_size_entries) {
    const QList<QAction*> actions = more_menu->actions();
    window_size_entries =
        new ShareWindowSizeEntries(more_menu, actions.isEmpty() ? nullptr : actions.first());
    connect(window_size_entries, &ShareWindowSizeEntries::FullscreenSignal, this,
            &NativeSessionControlBar::WindowFullscreenSignal);
    connect(window_size_entries, &ShareWindowSizeEntries::ScaleToFitSignal, this,
            &NativeSessionControlBar::WindowScaleToFitSignal);
    connect(window_size_entries, &ShareWindowSizeEntries::OriginalSizeSignal, this,
            &NativeSessionControlBar::WindowOriginalSizeSignal);
    connect(interaction_mode_widget, &NCInteractionModeWidget::OutInteractionModeChangedSignal,
            this, [this](const Json::Value& mode) {
              // Applied to the widget before the signal goes out, so a receiver that reads the
              // widget back already finds the new mode.
              interaction_mode_widget->ApplyInteractionMode(mode);
              emit WindowInteractionModeSignal(mode);
            });
    connect(quality_widget, &NCSessionQualityWidget::OutSessionQualitySignal, this,
            &NativeSessionControlBar::WindowQualitySignal);
  }
  UpdateControls();
}

void NativeSessionControlBar::SetOutsideViewer(bool value) {
  if (outside_viewer == value) return;
  outside_viewer = value;
  UpdateControls();
}

void NativeSessionControlBar::SetHostWindowClosed(bool value) {
  if (host_window_closed == value) return;
  host_window_closed = value;
  UpdateControls();
}

void NativeSessionControlBar::SetAdministrator(bool value) {
  administrator = value;
  UpdateControls();
}

void NativeSessionControlBar::SetInteractionAllowed(bool value) {
  interaction_allowed = value;
  UpdateControls();
}

void NativeSessionControlBar::SetQualityAllowed(bool value) {
  quality_allowed = value;
  UpdateControls();
}

void NativeSessionControlBar::SetOwnScreenShared(bool value) {
  own_screen_shared = value;
  UpdateControls();
}

void NativeSessionControlBar::SetCtrlAltDelAllowed(bool value) {
  ctrl_alt_del_allowed = value;
  UpdateControls();
}

void NativeSessionControlBar::SetSpectator(bool value) {
  spectator = value;
  UpdateControls();
}

void NativeSessionControlBar::SetMeshCapable(bool value) {
  if (mesh_capable == value) return;
  mesh_capable = value;
  UpdateControls();
  // The flag exchanges the share button for the swap button, so a different hint may now have a
  // visible anchor. A hidden bar needs nothing here, as showEvent schedules the hints.
  if (isVisible()) ScheduleShareHints();
}

// Derives all visibility from the current flags, so setters may come in any order. With the
// default flags both conditions below are true. SetOutsideViewer(true) clears only view_controls:
// fullscreen, scaling, zoom and statistics go, while the interaction mode and Ctrl+Alt+Del stay.
// SetWindowBar(true) clears both, yet the interaction mode, quality, statistics and modifier keys
// remain through their "|| window_bar".
void NativeSessionControlBar::UpdateControls() {
  const bool viewing = !audio_only && !window_bar && !host_window_closed;
  const bool view_controls = viewing && !outside_viewer;

  const bool admin_shown = administrator && !window_bar;
  admin_share_widget->setVisible(admin_shown);
  // Only the change from not shown to shown schedules hints, so the old value must be compared
  // before it is overwritten below. Without that, each setter call would restart the timer.
  if (admin_shown && !admin_share_shown && isVisible()) ScheduleShareHints();
  if (!admin_shown) Onboarding::HideCallout(kHostShareHint, admin_share_widget);
  admin_share_shown = admin_shown;

  // Exactly one way of presenting is offered: the own share when mesh_capable is set, otherwise
  // the swap, which a window bar leaves out.
  share_button->setVisible(mesh_capable);
  restriction_widget->setVisible(mesh_capable && own_screen_shared);
  swap_button->setVisible(!mesh_capable && !window_bar);
  // Its tip says the host is out of date: gone with the button.
  if (mesh_capable || window_bar) Onboarding::HideCallout(kSwapHint, swap_button);
  // Same condition as swap_button, since both stand for the same step; change them together.
  take_presenter_action->setVisible(!mesh_capable && !window_bar);
  // A submenu's entry is its menuAction; the visibility of the menu widget itself says nothing
  // about the entry.
  draw_menu->menuAction()->setVisible(own_screen_shared);
  interaction_mode_widget->setVisible((viewing || window_bar) && interaction_allowed);
  quality_widget->setVisible((viewing || window_bar) && quality_allowed);
  spectator_button->setVisible(viewing && spectator);
  fullscreen_action->setVisible(view_controls);
  // The entry is hidden rather than the row widget inside it, so that the menu leaves no gap.
  scale_to_fit_entry->setVisible(view_controls);
  zoom_entry->setVisible(view_controls);
  statistics_action->setVisible(view_controls || window_bar);
  ctrl_alt_del_action->setVisible(viewing && ctrl_alt_del_allowed);
  modifier_keys_action->setVisible(viewing || window_bar);
}

void NativeSessionControlBar::SetShareKey(const QString& key) {
  share_key = key;
  RebuildScreenEntries();
}

void NativeSessionControlBar::SetShownShareKey(const QString& key) {
  shown_share_key = key;
  RebuildScreenEntries();
}

void NativeSessionControlBar::SetScreens(const ScreenList& list) {
  screens = list;
  RebuildScreenEntries();
}

// Builds the entries from scratch on each change of a key or of the list. With share key A, shown
// key B and screens A, B and C, the menu gets entries for A and C, SetShareCount receives 2, and
// screen_entries holds three items because the separator is kept there too.
void NativeSessionControlBar::RebuildScreenEntries() {
  for (QAction* entry : std::as_const(screen_entries)) {
    more_menu->removeAction(entry);
    // Deferred deletion, because an entry may be the sender of the very signal that led to this
    // rebuild.
    entry->deleteLater();
  }
  screen_entries.clear();

  // Read after the old entries are gone; otherwise the insertion point could be one of the actions
  // about to be deleted.
  const QList<QAction*> actions = more_menu->actions();
  QAction* before = actions.isEmpty() ? nullptr : actions.first();
  // The key of the shown screen wins; while it is empty, the bar's own share key names the screen
  // to leave out.
  const QString& current = shown_share_key.isEmpty() ? share_key : shown_share_key;
  int count = 0;
  for (const auto& [key, label] : screens) {
    if (key == current) continue;
    // Peer names are plain text: a "&" would turn into a mnemonic.
    QString name = label;
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // A key with a slash gets the bare label, any other key the possessive form: the label "Ann"
    // gives "Show Ann" or "Show Ann's screen".
    const QString text =
        key.contains(QLatin1Char('/')) ? tr("Show %1").arg(name) : tr("Show %1's screen").arg(name);
    auto* entry = new QAction(text, more_menu);
    entry->setFont(FontManager::RegularFont(14));
    // The key is captured by copy, so the entry still sends the right one after the list is
    // replaced. The explicit "key = key" is needed because a structured binding cannot be captured
    // by name before C++20.
    connect(entry, &QAction::triggered, this, [this, key = key] { emit ShowScreenSignal(key); });
    // Inserting before the same fixed action each time keeps the order of the list.
    more_menu->insertAction(before, entry);
    screen_entries.append(entry);
    ++count;
  }
  SetShareCount(count);
  // Goes below the last screen entry, and only if there is one. Storing it with the entries lets
  // the next rebuild remove it, while the count above leaves it out.
  if (count > 0) screen_entries.append(more_menu->insertSeparator(before));
}

void NativeSessionControlBar::ShowUsersIcon(bool show) {
  users_icon->setVisible(show);
  // Always the opposite of the icon, so exactly one of the two takes the leading place.
  ProductAvatar()->setVisible(!show);
}

void NativeSessionControlBar::SetPresenterRestriction(const Json::Value& restriction) {
  interaction_mode_widget->ApplyPresenterRestriction(restriction);
}

void NativeSessionControlBar::SetWindowQuality(const QString& quality) {
  quality_widget->SelectQuality(quality);
}

void NativeSessionControlBar::ScheduleShareHints() {
  // The delay is read on every start, so a changed timing applies from the next hint on.
  hint_timer->start(CurrentSessionBarTimings().hintDelayMs);
}

void NativeSessionControlBar::ShowShareHints() {
  // The slot is public and can be called at any time, so it checks for itself that the bar is on
  // screen.
  if (!isVisible()) return;
  QString host_title = tr("Change what is remotely shared");
  QString host_text =
      tr("As an administrator, you can switch the screen or the app that is shown to everyone.");
  // The name may be empty; the general wording above then stays.
  const QString host = admin_share_widget->HostDisplayName();
  if (!host.isEmpty()) {
    host_title = tr("Change what %1 remotely shares").arg(host);
    host_text =
        tr("As an administrator, you can switch the screen or the app %1 shows to everyone.")
            .arg(host);
  }
  struct Hint {
    // A reference is enough: the keys are constants of this file and outlive the array.
    const QString& key;
    QWidget* anchor;
    QString title;
    QString text;
  };
  // The order is the priority, as the loop stops at the first match. For an administrator on a
  // mesh-capable bar who has already seen the guest share hint, the swap button is hidden, the
  // share button is skipped as seen, and the host share hint is offered.
  const Hint hints[] = {
      {kSwapHint, swap_button, tr("Swap the presenter role"),
       tr("The host's Velnor app is out of date. Let them know: once they update it, you can "
          "share your screen alongside theirs and get better performance overall.")},
      {kGuestShareHint, share_button, tr("You can share too"),
       tr("Share your screen or an app with everyone in the session.")},
      {kHostShareHint, admin_share_widget, host_title, host_text},
      {kInteractionHint, interaction_mode_widget, tr("Interact with the screen"),
       tr("Control it, draw on it or point at something, as far as the presenter allows.")},
      {kQualityHint, quality_widget, tr("Adjust the video quality"),
       tr("Favor a sharp picture or a smooth one, depending on your connection.")},
  };
  for (const Hint& hint : hints) {
    if (!hint.anchor->isVisible() || Onboarding::IsSeen(hint.key)) continue;
    // The callback may run after the bar is destroyed; the QPointer is null by then and the
    // callback does nothing.
    QPointer<NativeSessionControlBar> self(this);
    Onboarding::ShowCallout(hint.key, hint.title, hint.text, hint.anchor, [self] {
      if (self) self->ScheduleShareHints();
    });
    // One callout at a time: the next one waits for this one's callback and another full delay.
    return;
  }
}

void NativeSessionControlBar::showEvent(QShowEvent* event) {
  SessionControlBar::showEvent(event);
  // Goes through the timer instead of showing a hint at once, so a bar that is hidden again within
  // the delay offers none.
  ScheduleShareHints();
}

void NativeSessionControlBar::hideEvent(QHideEvent* event) {
  // The bar does not record which callout is open, so it withdraws all five. A hint added to
  // ShowShareHints needs its line here too, or its callout could outlast the bar's disappearance.
  Onboarding::HideCallout(kSwapHint, swap_button);
  Onboarding::HideCallout(kGuestShareHint, share_button);
  Onboarding::HideCallout(kHostShareHint, admin_share_widget);
  Onboarding::HideCallout(kInteractionHint, interaction_mode_widget);
  Onboarding::HideCallout(kQualityHint, quality_widget);
  // After the withdrawals: their close actions schedule the next hint.
  hint_timer->stop();
  SessionControlBar::hideEvent(event);
}
