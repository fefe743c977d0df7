/*
 * Lets the sharing user choose what participants may do, and shows the mode in force by icon,
 * tooltip and a bold menu entry. Modes travel as JSON records with "type", "include_host" and
 * "spectator_only_enabled". A menu entry or shortcut runs OnInteractionModeChanged, which emits a
 * record and asks the service over a pipe to switch spectators-only. InHostInteractionChanged
 * takes own and incoming records alike, stores them in current_ and maps them to an entry.
 * remembered_ holds the record to bring back when sharing resumes.
 */
#include "gui/host-session/interaction-mode-widget.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/toolkit/bar-helpers.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"
#include "gui/viewer/interaction-mode-widget.h"

namespace {

// One menu entry. type and includeHost go into the emitted record, shortcutKey is matched by
// OnShortcut, and statistic is the name reported for the choice. The position of a row also
// counts: constants such as kNoControl and kDraw index both kEntries and actions_, so reordering
// the table means changing them too.
struct EntryRow {
  const char* text;
  int shortcutRow;
  const char* shortcutKey;
  const char* icon;
  const char* type;
  bool includeHost;
  const char* statistic;
};

// In menu order; the shortcut rows are those of the built-in table.
constexpr EntryRow kEntries[] = {
    {QT_TRANSLATE_NOOP("InteractionModeWidget", "No control"), 9, "no_control_input_mode",
     ":/calls/control_none", "control", false, "no_control"},
    {QT_TRANSLATE_NOOP("InteractionModeWidget", "Shared control"), 10, "free_control_input_mode",
     ":/calls/control_shared", "control", false, "free_control"},
    {QT_TRANSLATE_NOOP("InteractionModeWidget", "Spotlight (guests only)"), 11,
     "spotlight_input_mode", ":/calls/control_spotlight", "spotlight", false,
     "spotlight_guests_only"},
    {QT_TRANSLATE_NOOP("InteractionModeWidget", "Draw (guests only)"), 12, "draw_input_mode",
     ":/calls/control_draw", "draw", false, "draw_guests_only"},
    {QT_TRANSLATE_NOOP("InteractionModeWidget", "Draw together"), 13, "draw_together_input_mode",
     ":/calls/control_draw_together", "draw", true, "draw_together"},
};

// "No control" and "Shared control" have the same type and differ only in the flag: true shows the
// first, false the second.
Json::Value ControlRecord(bool spectatorOnly) {
  Json::Value record(Json::objectValue);
  record["type"] = "control";
  record["spectator_only_enabled"] = spectatorOnly;
  return record;
}

// "type" of a record; a missing or foreign value reads as "control".
std::string TypeOf(const Json::Value& record) {
  return JsonMembers(record).String("type", "control");
}

}  // namespace

InteractionModeWidget::InteractionModeWidget(QWidget* parent)
    : ThemedWidget(parent),
      iconPath_(QStringLiteral(":/calls/control_shared")),
      current_(ControlRecord(false)),
      remembered_(current_) {
  VLOG(kLogVerbose) << "InteractionModeWidget: create";
  setAttribute(Qt::WA_StyledBackground, false);

  menu_ = new Menu(this);
  menu_->setFont(FontManager::RegularFont(14));
  menu_->setToolTipsVisible(true);
  connect(menu_, &QMenu::aboutToShow, this, &InteractionModeWidget::MenuShownSignal);
  // While a popup holds the mouse the button may miss its leave event, so the hover is cleared on
  // hiding as well as in OpenMenu.
  connect(menu_, &QMenu::aboutToHide, this, &InteractionModeWidget::ClearButtonHover);
  for (int i = 0; i < kEntryCount; ++i) {
    QAction* action = menu_->addAction(tr(kEntries[i].text));
    action->setFont(FontManager::RegularFont(14));
    action->setShortcut(ViewerShortcutSequence(kEntries[i].shortcutRow));
    action->setShortcutContext(Qt::ApplicationShortcut);
    // All entries share one slot, which finds its row by the sender's position in actions_.
    connect(action, &QAction::triggered, this, &InteractionModeWidget::OnInteractionModeChanged);
    actions_[i] = action;
  }

  button_ = MakeIconButton(this, &iconLabel_);
  button_->setToolTip(tr("Restrict interaction mode for the participants"));

  auto* layout = new QHBoxLayout(this);
  layout->setAlignment(Qt::AlignLeft);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(button_);
  connect(button_, &QPushButton::clicked, this, &InteractionModeWidget::OpenMenu);
  ApplyTheme();
}

InteractionModeWidget::~InteractionModeWidget() {
  VLOG(kLogVerbose) << "InteractionModeWidget: destroy";
}

// Records made in this class copy this value, so that a change of mode does not alter the flag by
// accident. A missing flag reads as false.
bool InteractionModeWidget::SpectatorOnly() const {
  return JsonMembers(current_).Bool("spectator_only_enabled", false);
}

void InteractionModeWidget::ApplyTheme() {
  button_->SetCustomStyleSheet(SetControlButtonStyle(QStringLiteral("PushButton")));
  // Draws the current icon again in the new theme's colours; this is why SetIcon keeps the path.
  SetIcon(iconPath_);
  for (int i = 0; i < kEntryCount; ++i) {
    actions_[i]->setIcon(TintableIcon(QString::fromLatin1(kEntries[i].icon), QSize(16, 16))
                             .ToThemedIcon(TextPrimary));
  }
}

void InteractionModeWidget::SetIcon(const QString& path) {
  iconPath_ = path;
  iconLabel_->setPixmap(IconPixmap(path, iconLabel_->size()));
}

void InteractionModeWidget::OpenMenu() {
  const QPoint origin = button_->mapToGlobal(QPoint(0, 0));
  // Centres the menu under the button: 34 pixels against a menu of 200 gives -83, so the menu
  // starts 83 pixels to the left of the button.
  const int x = origin.x() + (button_->width() - menu_->sizeHint().width()) / 2;
  menu_->popup(QPoint(x, origin.y() + button_->height() + 8));
  ClearButtonHover();
}

void InteractionModeWidget::ClearButtonHover() {
  ::ClearButtonHover(button_);
}

// Listeners connected directly get the record while current_ still holds the old one.
void InteractionModeWidget::EmitAndShow(const Json::Value& record) {
  emit OutHostInteractionModeChangedSignal(record);
  InHostInteractionChanged(record);
}

void InteractionModeWidget::OnInteractionModeChanged() {
  auto* action = qobject_cast<QAction*>(sender());
  const auto found = std::find(actions_.begin(), actions_.end(), action);
  // sender() is null when the slot is called directly and not by a signal, and then nothing
  // happens. The button is tested too, because the shortcuts work without opening the menu.
  if (!action || found == actions_.end() || !action->isEnabled() || !button_->isEnabled()) return;
  const int entry = static_cast<int>(found - actions_.begin());
  const EntryRow& row = kEntries[entry];

  Json::Value record(Json::objectValue);
  // Carries the flag as it stands, not as the choice wants it; the change is requested separately
  // below.
  record["spectator_only_enabled"] = SpectatorOnly();
  record["type"] = row.type;
  if (row.includeHost) record["include_host"] = true;
  emit OutHostInteractionModeChangedSignal(record);
  // The core owns spectators-only: its record, not this choice, shows "No control".
  if (entry != kNoControl) InHostInteractionChanged(record);
  // Sent for each choice, so picking another entry also asks to leave "No control". If "Draw" is
  // picked while the flag is true, its record still says true and "No control" stays on display
  // until a record with false arrives.
  RequestSpectatorOnly(entry == kNoControl);
  menu_->close();
  SendStatistics(row.statistic, "InteractionModeWidget: interaction mode changed statistic failed.");
}

void InteractionModeWidget::SendStatistics(const char* mode, const char* failure) {
  Json::Value message(Json::objectValue);
  message["type"] = "send_statistics";
  // A reference into message, so the lines below fill the message itself. The session and mode sit
  // one level deeper, in "data" within "data".
  Json::Value& data = message["data"];
  data["type"] = "interaction_mode_changed";
  data["data"]["session_id"] = PresenceState::Instance()->SessionId().toStdString();
  data["data"]["mode"] = mode;
  // A failure is only logged; the mode change already made stands.
  if (SendPipeRequest(kServicePipe, message, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << failure;
  }
}

void InteractionModeWidget::RequestSpectatorOnly(bool enabled) {
  Json::Value message(Json::objectValue);
  message["type"] = "spectator_mode_only_requested";
  message["enabled"] = enabled;
  // When this fails the flag is not changed here, so the display keeps the state of the last
  // record.
  if (SendPipeRequest(kServicePipe, message, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "InteractionModeWidget: spectator mode only request failed.";
  }
}

// Replaces current_ whole, even for an unknown type, but copies only the flag into remembered_. A
// mode brought back later therefore has the latest flag and not the one from when it was put
// aside.
void InteractionModeWidget::InHostInteractionChanged(const Json::Value& data) {
  current_ = data;
  const bool spectatorOnly = SpectatorOnly();
  remembered_["spectator_only_enabled"] = spectatorOnly;
  // Resets each entry first, so that at most one is bold afterwards.
  for (QAction* action : actions_) action->setFont(FontManager::RegularFont(14));

  const std::string type = TypeOf(data);
  const bool includeHost = JsonMembers(data).Bool("include_host", false);
  int entry = -1;
  // The flag outranks the type: "draw" with the flag set shows "No control". With it off, "draw"
  // gives "Draw together" if include_host is true, else "Draw (guests only)".
  if (spectatorOnly) {
    entry = kNoControl;
  } else if (type == "control") {
    entry = kSharedControl;
  } else if (type == "spotlight") {
    entry = kSpotlight;
  } else if (type == "draw") {
    entry = includeHost ? kDrawTogether : kDraw;
  }
  if (entry < 0) return;  // a type of another kind changes the fonts only
  actions_[entry]->setFont(FontManager::BoldFont(14));
  button_->setEnabled(true);
  SetIcon(QString::fromLatin1(kEntries[entry].icon));
  if (entry == kNoControl) {
    setToolTip(tr("The participants cannot interact with your screen"));
  } else if (entry == kDrawTogether) {
    setToolTip(tr("Set everybody (including you) to draw mode"));
  } else {
    setToolTip(tr("Restrict interaction mode for the participants"));
  }
}

void InteractionModeWidget::TakeStateOf(const InteractionModeWidget& other) {
  // Has to come first: it enables the button and sets icon, tooltip and the flag in remembered_,
  // which the lines below then overwrite with the other widget's values.
  InHostInteractionChanged(other.current_);
  remembered_ = other.remembered_;
  nothingShared_ = other.nothingShared_;
  setEnabled(other.isEnabled());
  button_->setEnabled(other.button_->isEnabled());
  SetIcon(other.iconPath_);
  setToolTip(other.toolTip());
}

void InteractionModeWidget::InCurrentSharingState(const Json::Value& data) {
  if (PresenceState::Instance()->CallState() == PresenceState::NativeClient) return;
  const Json::Value& grabInfo = JsonMembers(data).Object("grab_info");
  // A missing mode reads as "" and so counts as sharing; only the literal "None" locks the
  // selection.
  nothingShared_ = JsonMembers(grabInfo).String("grab_mode", "") == "None";
  SetModeSelectionEnabled(!nothingShared_);
}

// Acts on a change only, with the widget's enabled state as the memory. If "Spotlight" is in force
// when sharing stops, it is put aside and shared control is sent out; when sharing resumes,
// "Spotlight" is sent again. A repeated "None" must not get through, or it would put aside the
// shared-control record instead.
void InteractionModeWidget::SetModeSelectionEnabled(bool enabled) {
  if (!enabled && isEnabled()) {
    setEnabled(false);
    // Saved before EmitAndShow, which overwrites current_.
    remembered_ = current_;
    EmitAndShow(ControlRecord(SpectatorOnly()));
  } else if (enabled && !isEnabled()) {
    setEnabled(true);
    EmitAndShow(remembered_);
  }
}

void InteractionModeWidget::InEscapeCurrentInteractionMode() {
  // Only "Draw together" can be escaped. It turns into "Draw (guests only)", so the guests'
  // drawing mode stays on while the host leaves it.
  if (TypeOf(current_) != "draw" || !JsonMembers(current_).Bool("include_host", false)) return;
  Json::Value record(Json::objectValue);
  record["spectator_only_enabled"] = SpectatorOnly();
  record["type"] = "draw";
  record["include_host"] = false;
  EmitAndShow(record);
  SendStatistics("draw_guests_only",
                 "InteractionModeWidget: escape current interaction mode statistic could not be "
                 "sent");
}

void InteractionModeWidget::InResetDefaultInteractionMode() {
  const Json::Value configured =
      ConfigManager::Instance()->Setting("users_options", "default_interaction_mode");
  // Another JSON type reads as absent.
  const std::string mode = configured.isString() ? configured.asString() : "control";
  VLOG(kLogInfo) << "InteractionModeWidget::InResetDefaultInteractionMode with default "
                    "interaction mode: "
                 << mode;
  // For a setting outside the four known names "type" stays out of the record, and TypeOf then
  // reads it as "control".
  Json::Value record(Json::objectValue);
  if (mode == "control" || mode == "spotlight") {
    record["type"] = mode;
  } else if (mode == "draw" || mode == "draw_together") {
    record["type"] = "draw";
    record["include_host"] = mode == "draw_together";
  }
  record["spectator_only_enabled"] = SpectatorOnly();
  // While nothing is shared the default is only stored; SetModeSelectionEnabled sends it out once
  // sharing starts.
  remembered_ = record;
  if (!nothingShared_) EmitAndShow(record);
}

// "detected" acts like a click on the entry, and QAction::trigger() does nothing for a disabled
// one. "changed" fetches the key sequence again for that row. An unknown type or event is ignored.
void InteractionModeWidget::OnShortcut(const Json::Value& event) {
  const JsonMembers members(event);
  const std::string type = members.String("type", "");
  const std::string what = members.String("event", "");
  for (int i = 0; i < kEntryCount; ++i) {
    if (type != kEntries[i].shortcutKey) continue;
    if (what == "detected") {
      actions_[i]->trigger();
    } else if (what == "changed") {
      actions_[i]->setShortcut(ViewerShortcutSequence(kEntries[i].shortcutRow));
    }
    return;
  }
}
