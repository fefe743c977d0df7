/*
 * Builds the viewer's mode button with its menu, and keeps icon, tooltip, bold entry and enabled
 * state in step with the mode in force. A pick from the menu or by shortcut ends in
 * OnInteractionModeChanged, which stores the choice and emits a record. Records from the host,
 * another widget or the presenter change what is shown, but an imposed mode does not overwrite the
 * stored choice, which can therefore return once the restriction ends. A disabled button marks an
 * imposed mode, and picks are refused while it lasts.
 */
#include "gui/viewer/interaction-mode-widget.h"

#include <QAction>
#include <QEvent>
#include <QGraphicsColorizeEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shortcut-table.h"
#include "gui/app/config-manager.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"
#include "gui/toolkit/bar-helpers.h"
#include "gui/app/nc-global-data.h"

namespace {

// The stored choice and the spectator flag live in these dynamic properties of the widget;
// CurrentType and CurrentSpectatorOnlyEnabled read them back.
constexpr char kCurrentType[] = "current_type";
constexpr char kCurrentSpectatorOnly[] = "current_spectator_only_enabled";

// Indexes into the shared shortcut table, so they must follow its order: ViewerShortcutSequence
// finds both the sequence and its default by them.
constexpr int kControlRow = 14;    // viewer_control_mode
constexpr int kSpotlightRow = 15;  // viewer_spotlight_mode
constexpr int kDrawRow = 16;       // viewer_draw_mode

const QString kControlIcon = QStringLiteral(":/calls/control_shared");
const QString kSpotlightIcon = QStringLiteral(":/calls/control_spotlight");
const QString kDrawIcon = QStringLiteral(":/calls/control_draw");
const QString kNoneIcon = QStringLiteral(":/calls/control_none");
const QString kSpectatorIcon = QStringLiteral(":/calls/control_spectator");

// An unknown or empty type falls back to the control icon, so a path always comes back.
QString IconOf(const QString& type) {
  if (type == QLatin1String("spotlight")) return kSpotlightIcon;
  if (type == QLatin1String("draw")) return kDrawIcon;
  return kControlIcon;
}

}  // namespace

// Asks the shortcuts manager first, then falls back to the table's first default. The default
// applies only when the configuration has no entry for the row, so a shortcut the user cleared
// does not come back.
QKeySequence ViewerShortcutSequence(int row) {
  const QKeySequence configured = ShortcutsManager::Instance()->Sequence(row);
  if (!configured.isEmpty()) return configured;
  const ShortcutDefinition* definition = GetShortcutDefinition(static_cast<std::size_t>(row));
  if (!definition) return {};
  // A row the configuration lists but leaves empty or disabled stays without a sequence.
  if (!ConfigManager::Instance()->Setting("shortcuts", definition->key).isNull()) return {};
  return QKeySequence(QString::fromUtf8(definition->firstDefault), QKeySequence::PortableText);
}

NCInteractionModeWidget::NCInteractionModeWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "NCInteractionModeWidget: create";
  setAttribute(Qt::WA_StyledBackground, false);
  setFixedSize(34, 28);

  // This also fills icon_label, which SetModeIcon draws into, so it has to precede the first icon.
  button = MakeIconButton(this, &icon_label);

  auto* layout = new QHBoxLayout(this);
  layout->setAlignment(Qt::AlignLeft);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(button);

  menu = new Menu(this);
  menu->setFont(FontManager::RegularFont(14));
  menu->setToolTipsVisible(true);
  connect(menu, &QMenu::aboutToShow, this, &NCInteractionModeWidget::MenuShownSignal);
  // Each entry carries the address of the member that will hold its action, so that one loop
  // creates and stores them. The type string goes into the action's data, from which
  // OnInteractionModeChanged reads the picked mode.
  const std::tuple<QAction**, QString, const char*, int> actions[] = {
      {&control_action, tr("Shared control"), "control", kControlRow},
      {&spotlight_action, tr("Spotlight mode"), "spotlight", kSpotlightRow},
      {&draw_action, tr("Draw mode"), "draw", kDrawRow}};
  for (const auto& [slot, text, type, row] : actions) {
    QAction* action = menu->addAction(text);
    action->setData(QString::fromLatin1(type));
    action->setShortcut(ViewerShortcutSequence(row));
    // With the application as context, the keys work while the menu is closed and from the
    // application's other windows.
    action->setShortcutContext(Qt::ApplicationShortcut);
    action->setFont(FontManager::RegularFont(14));
    connect(action, &QAction::triggered, this, &NCInteractionModeWidget::OnInteractionModeChanged);
    *slot = action;
  }
  control_action->setFont(FontManager::BoldFont(14));

  // The filter closes the menu when this widget hides. The button gets the same filter later, once
  // it carries a badge.
  installEventFilter(this);
  menu->installEventFilter(this);
  connect(button, &QPushButton::clicked, this, &NCInteractionModeWidget::ShowMenu);

  setProperty(kCurrentType, QStringLiteral("control"));
  setProperty(kCurrentSpectatorOnly, false);
  // ApplyTheme redraws whatever icon_path holds, so the path is set before the call.
  icon_path = kControlIcon;
  setToolTip(DefaultToolTip());
  ApplyTheme();
}

NCInteractionModeWidget::~NCInteractionModeWidget() {
  VLOG(kLogVerbose) << "NCInteractionModeWidget: destroy";
}

QString NCInteractionModeWidget::CurrentType() const { return property(kCurrentType).toString(); }

bool NCInteractionModeWidget::CurrentSpectatorOnlyEnabled() const {
  return property(kCurrentSpectatorOnly).toBool();
}

// Returns null for a type without a menu entry, such as "none"; callers test for it.
QAction* NCInteractionModeWidget::ActionOf(const QString& type) const {
  if (type == QLatin1String("control")) return control_action;
  if (type == QLatin1String("spotlight")) return spotlight_action;
  if (type == QLatin1String("draw")) return draw_action;
  return nullptr;
}

// The name is escaped because Qt shows a tooltip that looks like HTML as rich text, and a name
// could contain markup.
QString NCInteractionModeWidget::DefaultToolTip() const {
  if (owner_name.isEmpty()) return tr("Interaction mode");
  return tr("Set the interaction mode on %1's screen").arg(owner_name.toHtmlEscaped());
}

// Any value but "spotlight" and "draw" gives the spectator text; callers pass "none" for it.
QString NCInteractionModeWidget::ModeToolTip(const QString& imposed) const {
  const QString name = owner_name.toHtmlEscaped();
  if (imposed == QLatin1String("spotlight")) {
    return owner_name.isEmpty() ? tr("Spotlight mode from host")
                                : tr("%1 only lets you point at their screen").arg(name);
  }
  if (imposed == QLatin1String("draw")) {
    return owner_name.isEmpty() ? tr("Draw mode from host")
                                : tr("%1 only lets you draw on their screen").arg(name);
  }
  return owner_name.isEmpty() ? tr("Spectator only mode")
                              : tr("%1 does not let you act on their screen").arg(name);
}

void NCInteractionModeWidget::SetAllRegular() {
  for (QAction* action : {control_action, spotlight_action, draw_action}) {
    action->setFont(FontManager::RegularFont(14));
  }
}

void NCInteractionModeWidget::MarkBold(const QString& type) {
  if (QAction* action = ActionOf(type)) action->setFont(FontManager::BoldFont(14));
}

void NCInteractionModeWidget::EmitRecord(const QString& type, bool spectatorOnly, bool fromHost) {
  Json::Value record(Json::objectValue);
  record["type"] = type.toStdString();
  record["spectator_only_enabled"] = spectatorOnly;
  record["from_host"] = fromHost;
  emit OutInteractionModeChangedSignal(record);
}

// Relies on sender(), so it works only when an action's signal invokes it; a direct call returns
// at once. The button's state is tested too because the actions' shortcuts stay live while a mode
// is imposed.
void NCInteractionModeWidget::OnInteractionModeChanged() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action || (action != control_action && action != spotlight_action && action != draw_action) ||
      !action->isEnabled() || !button->isEnabled()) {
    return;
  }
  SetAllRegular();
  const std::string sessionId = NCGlobalData::Instance()->SessionId();
  Json::Value statistics(Json::objectValue);
  statistics["type"] = "send_statistics";
  statistics["data"]["type"] = "interaction_mode_changed";
  statistics["data"]["data"]["session_id"] = sessionId;

  const QString type = action->data().toString();
  action->setFont(FontManager::BoldFont(14));
  SetModeIcon(IconOf(type));
  // Stored before the record goes out, so that a listener asking CurrentType already gets the new
  // mode.
  setProperty(kCurrentType, type);
  EmitRecord(type, CurrentSpectatorOnlyEnabled(), false);
  statistics["data"]["data"]["mode"] = type.toStdString();
  menu->close();

  // The statistic needs a session, the mode change does not: by now the record is out, and a
  // failed request is only logged.
  if (sessionId.empty()) return;
  if (SendPipeRequest(kServicePipe, statistics, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "NCInteractionModeWidget: interaction mode changed statistic failed.";
  }
}

// Shows the host's decision and emits the resulting record, leaving the stored choice alone. If
// the viewer had picked "draw" and the host allows nothing, the record is {"draw", true, true};
// when the host then sends "control", "draw" is marked again and {"draw", false, false} goes out.
void NCInteractionModeWidget::InHostInteractionMode(const Json::Value& host) {
  if (JsonMembers(host).Bool("spectator_only_enabled", false)) {
    setProperty(kCurrentSpectatorOnly, true);
    menu->close();
    button->setEnabled(false);
    const bool forced = JsonMembers(host).Bool("spectator_only_forced", false);
    SetModeIcon(forced ? kSpectatorIcon : kNoneIcon);
    setToolTip(forced ? tr("Spectator only mode") : ModeToolTip(QStringLiteral("none")));
    EmitRecord(CurrentType(), true, true);
    return;
  }
  setProperty(kCurrentSpectatorOnly, false);
  SetAllRegular();
  const QString type = JsonMembers(host).QStringOf("type", QStringLiteral("control"));
  if (type == QLatin1String("control")) {
    // "control" from the host means free choice, so the viewer's own last pick comes back into
    // force, and the record says it is not from the host.
    const QString chosen = CurrentType();
    if (!ActionOf(chosen)) return;
    MarkBold(chosen);
    button->setEnabled(true);
    SetModeIcon(IconOf(chosen));
    setToolTip(DefaultToolTip());
    EmitRecord(chosen, false, false);
  } else if (type == QLatin1String("spotlight") || type == QLatin1String("draw")) {
    // The imposed type is only shown and reported; CurrentType still returns the viewer's pick.
    MarkBold(type);
    button->setEnabled(false);
    SetModeIcon(IconOf(type));
    setToolTip(ModeToolTip(type));
    EmitRecord(type, false, true);
  }
}

// Mirrors a record without emitting one, so widgets that pass records to each other do not answer
// in a loop. Only a record not from the host replaces the stored choice.
void NCInteractionModeWidget::ApplyInteractionMode(const Json::Value& record) {
  if (JsonMembers(record).Bool("spectator_only_enabled", false)) {
    setProperty(kCurrentSpectatorOnly, true);
    button->setEnabled(false);
    const bool forced = JsonMembers(record).Bool("spectator_only_forced", false);
    SetModeIcon(forced ? kSpectatorIcon : kNoneIcon);
    setToolTip(forced ? tr("Spectator only mode") : ModeToolTip(QStringLiteral("none")));
    return;
  }
  setProperty(kCurrentSpectatorOnly, false);
  SetAllRegular();
  const QString type = JsonMembers(record).QStringOf("type", QStringLiteral("control"));
  const bool fromHost = JsonMembers(record).Bool("from_host", false);
  if (type == QLatin1String("control")) {
    // A "control" record from the host leaves the earlier pick in place, ready for later.
    if (!fromHost) setProperty(kCurrentType, type);
    MarkBold(type);
    button->setEnabled(true);
    SetModeIcon(kControlIcon);
    setToolTip(DefaultToolTip());
  } else if (type == QLatin1String("spotlight") || type == QLatin1String("draw")) {
    MarkBold(type);
    SetModeIcon(IconOf(type));
    if (fromHost) {
      button->setEnabled(false);
      setToolTip(ModeToolTip(type));
    } else {
      setProperty(kCurrentType, type);
      button->setEnabled(true);
      setToolTip(DefaultToolTip());
    }
  }
}

// Touches neither the stored choice nor the bold entry, so lifting the restriction can restore the
// icon from CurrentType. For example, {"draw", false} shows the draw icon on a disabled button,
// while {"control", true} shows the spectator icon.
void NCInteractionModeWidget::ApplyPresenterRestriction(const Json::Value& restriction) {
  const QString mode = JsonMembers(restriction).QStringOf("mode", QStringLiteral("control"));
  const bool forced = JsonMembers(restriction).Bool("forced", false);
  const bool restricted = mode == QLatin1String("none") || mode == QLatin1String("spotlight") ||
                          mode == QLatin1String("draw");
  if (!forced && !restricted) {
    button->setEnabled(true);
    SetModeIcon(IconOf(CurrentType()));
    setToolTip(DefaultToolTip());
    return;
  }
  menu->close();
  button->setEnabled(false);
  // A forced restriction wins over the mode it names, so this branch is for unforced ones.
  if (!forced && (mode == QLatin1String("spotlight") || mode == QLatin1String("draw"))) {
    SetModeIcon(IconOf(mode));
    setToolTip(ModeToolTip(mode));
  } else {
    SetModeIcon(forced ? kSpectatorIcon : kNoneIcon);
    setToolTip(ModeToolTip(QStringLiteral("none")));
  }
}

// Resets the choice and its display without emitting; the button's enabled state and the tooltip
// stay as they are.
void NCInteractionModeWidget::ResetToSharedControl() {
  SetAllRegular();
  control_action->setFont(FontManager::BoldFont(14));
  SetModeIcon(kControlIcon);
  setProperty(kCurrentType, QStringLiteral("control"));
  setProperty(kCurrentSpectatorOnly, false);
}

void NCInteractionModeWidget::OnShortcut(const Json::Value& event) {
  const std::string type = JsonMembers(event).String("type", "");
  QAction* action = nullptr;
  int row = -1;
  if (type == "viewer_control_mode") {
    action = control_action;
    row = kControlRow;
  } else if (type == "viewer_spotlight_mode") {
    action = spotlight_action;
    row = kSpotlightRow;
  } else if (type == "viewer_draw_mode") {
    action = draw_action;
    row = kDrawRow;
  } else {
    return;
  }
  const std::string what = JsonMembers(event).String("event", "");
  if (what == "detected") {
    // Triggering the action takes the same path as a menu click, including the checks in
    // OnInteractionModeChanged.
    action->trigger();
  } else if (what == "changed") {
    // The sequence is read afresh, since the event does not carry it here.
    action->setShortcut(ViewerShortcutSequence(row));
  }
}

// Remembers the path so that ApplyTheme and SetUserAvatar can draw the same icon again. The notch
// is cut only when there is a badge to sit in it.
void NCInteractionModeWidget::SetModeIcon(const QString& path) {
  icon_path = path;
  QPixmap picture = IconPixmap(path, icon_label->size());
  if (avatar) picture = CutBadgeNotch(picture);
  icon_label->setPixmap(picture);
}

void NCInteractionModeWidget::SetUserAvatar(const QString& email, const QString& name) {
  // The badge is created once; later calls only change its user.
  if (!avatar) {
    avatar = new AvatarWidget(QSize(12, 12), false, button);
    // Clicks on the badge must reach the button beneath it.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The first term is the offset of an icon centred in the button; 8 more pixels put the badge
    // towards its lower right.
    avatar->move((button->width() - icon_label->width()) / 2 + 8,
                 (button->height() - icon_label->height()) / 2 + 8);
    avatar->show();
    // Redraws the current icon, which now gets its notch because avatar is set.
    SetModeIcon(icon_path);
    button->installEventFilter(this);
    UpdateAvatarEffect();
  }
  avatar->SetUser(email, name, Qt::transparent, false);
  owner_name = name;
  // A disabled button keeps its tooltip, which explains the imposed mode.
  if (button->isEnabled()) setToolTip(DefaultToolTip());
}

// Greys the badge along with the button. The widget owns its effect and deletes the old one when
// another or null is set, so nothing is freed here.
void NCInteractionModeWidget::UpdateAvatarEffect() {
  if (!avatar) return;
  if (button->isEnabled()) {
    avatar->setGraphicsEffect(nullptr);
    return;
  }
  auto* effect = new QGraphicsColorizeEffect(avatar);
  effect->setColor(QColor(128, 128, 128, 255));
  effect->setStrength(1.0);
  avatar->setGraphicsEffect(effect);
}

void NCInteractionModeWidget::ShowMenu() {
  // exec returns only after the menu has closed, so the hover state is cleared afterwards.
  menu->exec(MenuPointBelow(this, menu));
  ClearButtonHover();
}

// The leading :: is needed because this method hides the toolkit function of the same name.
void NCInteractionModeWidget::ClearButtonHover() { ::ClearButtonHover(button); }

bool NCInteractionModeWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Hide && menu->isVisible() &&
      (watched == this || watched == menu || (avatar && watched == button))) {
    menu->hide();
  }
  // Catches each change of the button's enabled state, so the methods that disable it need not
  // update the badge themselves.
  if (watched == button && event->type() == QEvent::EnabledChange) UpdateAvatarEffect();
  return ThemedWidget::eventFilter(watched, event);
}

// Also called at the end of the constructor, once the button and the actions exist. Tinted icons
// depend on the theme, so they are rebuilt here.
void NCInteractionModeWidget::ApplyTheme() {
  button->SetCustomStyleSheet(SetControlButtonStyle(QStringLiteral("PushButton")));
  SetModeIcon(icon_path);
  control_action->setIcon(TintableIcon(kControlIcon, {16, 16}).ToThemedIcon(TextPrimary));
  spotlight_action->setIcon(TintableIcon(kSpotlightIcon, {16, 16}).ToThemedIcon(TextPrimary));
  draw_action->setIcon(TintableIcon(kDrawIcon, {16, 16}).ToThemedIcon(TextPrimary));
}
