// The share menu's rows built from the sharing information, the private applications, the
// full-resolution switch and the hover tracking.
#include <QApplication>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/capture/app-inspection.h"
#include "gui/capture/extra-screen-grabs.h"
#include "gui/capture/private-apps.h"
#include "gui/session/screen-highlighter.h"
#include "gui/session/share-menu-parts.h"
#include "gui/session/share-menu.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"

using namespace sharemenu;

namespace {

// Members of another JSON type read as absent.
const Json::Value& Member(const Json::Value& object, const char* name) {
  // The type is checked first because jsoncpp reports an error when an array, string or number is
  // looked up by name. Both branches return a reference, into `object` or to the shared null
  // value, so lookups can be nested without copies, but the result must not outlive `object`.
  return object.isObject() ? object[name] : Json::Value::nullSingleton();
}

QString Text(const Json::Value& value) {
  return value.isString() ? QString::fromStdString(value.asString()) : QString();
}

// The fallback covers a missing value, a wrong type and a number outside the range of int alike;
// 3000000000, for one, yields the fallback.
int IntOr(const Json::Value& value, int fallback) {
  return value.isInt() ? value.asInt() : fallback;
}

int64_t Int64Or(const Json::Value& value, int64_t fallback) {
  return value.isInt64() ? value.asInt64() : fallback;
}

// Bad indexes give the null value, so callers can pass on the -1 that stands for "none shared"
// without testing it.
const Json::Value& Element(const Json::Value& array, int index) {
  if (!array.isArray() || index < 0 || index >= static_cast<int>(array.size())) {
    return Json::Value::nullSingleton();
  }
  return array[index];
}

// Returns a null pixmap when the value is not a string or the bytes are not a readable PNG;
// callers that scale the picture must test for that first.
QPixmap DecodedPng(const Json::Value& base64) {
  QPixmap picture;
  if (base64.isString()) {
    picture.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(base64.asString())),
                         "PNG");
  }
  return picture;
}

QFont RowFont(bool bold) { return bold ? FontManager::BoldFont(14) : FontManager::RegularFont(14); }

// A screen, follow-the-mouse or portion row: the badge cell and its label.
QPushButton* TextRow(QWidget* parent, QObject* filter, const char* name, const QString& text,
                     int badge, bool bold) {
  QPushButton* row = MakeRow(parent, filter, name, true);
  auto* layout = ZeroLayout(new QHBoxLayout(row));
  layout->addWidget(BadgeCell(row, badge));
  QLabel* label = RowLabel(row, QSize());
  label->setText(text);
  label->setFont(RowFont(bold));
  layout->addWidget(label, 1);
  return row;
}

// UpdateHover reads these properties back to outline the screen under the pointer. The presence of
// "screen_width" is what marks a row as having a screen to outline.
void SetScreenProperties(QObject* row, const Json::Value& screen) {
  row->setProperty("screen_index", IntOr(Member(screen, "index"), -1));
  row->setProperty("screen_left", IntOr(Member(screen, "left"), 0));
  row->setProperty("screen_top", IntOr(Member(screen, "top"), 0));
  row->setProperty("screen_width", IntOr(Member(screen, "width"), 0));
  row->setProperty("screen_height", IntOr(Member(screen, "height"), 0));
}

void StyleRows(QBoxLayout* rows) {
  ColorManager* colors = ColorManager::Instance();
  const QString rowSheet = colors->ResolveTokens(kHoverRowSheet);
  const QString labelSheet = colors->ResolveTokens(kTextPrimarySheet);
  for (int i = 0; i < rows->count(); ++i) {
    QWidget* row = rows->itemAt(i)->widget();
    if (!row) continue;
    row->setStyleSheet(rowSheet);
    for (QLabel* label : row->findChildren<QLabel*>()) {
      // Labels with a picture, and labels without text such as empty badge cells, keep the style
      // they have; only labels that show text take the text colour.
      if (!label->pixmap().isNull() || label->text().isEmpty()) continue;
      label->setStyleSheet(labelSheet);
    }
  }
}

}  // namespace

// ---- Applying the sharing information ---------------------------------------------------

void ShareMenu::SetSharingInformation(Json::Value data) {
  // Only the answer the menu is waiting for is used. The flag is cleared once the rows are shown,
  // so a further answer does not rebuild them until the menu waits again.
  if (!awaitingInformation_) return;
  const Json::Value& info = Member(data, "grab_info");
  const QString mode = Text(Member(info, "grab_mode"));
  const Json::Value& followValue = Member(info, "follow_mouse");
  // Following the mouse counts only while a whole screen is shared; in other modes the setting is
  // ignored, even when it is true.
  const bool follow = mode == QLatin1String("Desktop") && followValue.isBool() &&
                      followValue.asBool();
  ShowCurrentSharing(data, mode, follow);
  if (voiceOnlyText_) voiceOnlyText_->setFont(RowFont(mode == QLatin1String("None")));

  const bool several = MaySelectSeveral(mode);
  ShowHint(several);
  // The badge of the main share: -1 (no badge) when several shares can't be selected, 0 (a check
  // mark) when it runs alone, and 1 when there are extra shares beside it. The row builders also
  // read a value above 0 as "extras are running".
  const int mainBadge = !several ? -1 : (ExtraScreenGrabs::Instance()->Count() > 0 ? 1 : 0);
  const Json::Value& geometry = Member(data, "desktop_geometry");
  const Json::Value& screens = Member(geometry, "screens");
  BuildScreenRows(screens, IntOr(Member(geometry, "shared_screen_index"), -1), several,
                  mainBadge, follow);
  // Outside ScreenArea mode the index is forced to -1, which equals no row's position, so no
  // portion row is marked as the main share.
  const int areaShared = mode == QLatin1String("ScreenArea")
                             ? IntOr(Member(geometry, "shared_screen_area_index"), -1)
                             : -1;
  BuildAreaRows(screens, areaShared, several, mainBadge);
  const Json::Value& windows = Member(data, "windows_list");
  BuildWindowRows(Member(windows, "windows"), IntOr(Member(windows, "shared_window_index"), -1),
                  several, mainBadge, mode == QLatin1String("Window"));
  // Tested again because the signal emitted by ShowCurrentSharing can run other code that ends the
  // wait. The rows are complete by now, so the page changes from the spinner to a finished list,
  // scrolled to its top.
  if (awaitingInformation_) {
    scroll_->ensureVisible(0, 0, 50, 50);
    pages_->setCurrentIndex(1);
    spinner_->Stop();
    awaitingInformation_ = false;
  }
}

// Works out the title and picture of the current share, hands the title record to the presence
// state and announces both by signal. If the index fits no entry or the mode is none of those
// handled, the presence state is left alone and the signal carries an empty title and picture.
void ShareMenu::ShowCurrentSharing(const Json::Value& data, const QString& mode, bool follow) {
  QString title;
  QPixmap picture;
  const Json::Value& geometry = Member(data, "desktop_geometry");
  const Json::Value& screens = Member(geometry, "screens");
  const Json::Value* record = nullptr;
  QString iconText;
  if (mode == QLatin1String("None")) {
    title = tr("Voice only");
    picture = TintedPixmap(":/share/headphone", QSize(16, 17), TextPrimary);
    // Voice only has no entry in the screen or window lists to take a title record from, so one is
    // made here with the same "short_title" member.
    Json::Value audio(Json::objectValue);
    audio["type"] = "audio_only";
    audio["short_title"] = title.toStdString();
    PresenceState::Instance()->SetSharingTitle(mode, audio, QString());
  } else if (mode == QLatin1String("Desktop") || mode == QLatin1String("ScreenArea")) {
    const bool desktop = mode == QLatin1String("Desktop");
    const Json::Value& screen = Element(
        screens, IntOr(Member(geometry, desktop ? "shared_screen_index" : "shared_screen_area_index"),
                       -1));
    if (screen.isObject()) {
      record = &Member(screen, "title");
      // While following the mouse only the displayed title changes; the presence state still
      // receives the record of the screen shared now.
      title = follow ? FollowMouseText() : Text(Member(*record, "short_title"));
      picture = desktop ? TintedPixmap(":/share/screen", QSize(16, 17), TextPrimary)
                        : TintedPixmap(":/share/selector", QSize(15, 14), TextPrimary);
    }
  } else if (mode == QLatin1String("Window")) {
    const Json::Value& windows = Member(data, "windows_list");
    const Json::Value& window =
        Element(Member(windows, "windows"), IntOr(Member(windows, "shared_window_index"), -1));
    if (window.isObject()) {
      record = &Member(window, "title");
      title = Text(Member(*record, "short_title"));
      picture = DecodedPng(Member(window, "icon"));
      // The presence state gets the icon as the base64 text received, while the signal carries the
      // decoded picture.
      iconText = Text(Member(window, "icon"));
    }
  }
  if (record) PresenceState::Instance()->SetSharingTitle(mode, *record, iconText);
  emit CurrentSharingChangedSignal(picture, title);
}

void ShareMenu::ShowHint(bool shown) {
  // isHidden() tells whether the hint itself was hidden, even while the whole menu is closed, when
  // isVisible() would be false in any case. Equal states return early, so the height below is
  // never adjusted twice for one change.
  if (hint_->isHidden() != shown) return;
  const int change = hint_->sizeHint().height();
  hint_->setVisible(shown);
  // The open menu has a fixed height, so it must grow or shrink by the hint's own height: with a
  // hint of 20 pixels, 400 becomes 420 and later 400 again. A closed menu is left as it is.
  if (isVisible()) setFixedHeight(height() + (shown ? change : -change));
}

// The three flags are kept on the row so that MarkPrivateWindows can restore the tooltip after
// replacing it with its own.
void ShareMenu::SetExtraShareProperties(QWidget* row, bool mayAdd, bool extraShared,
                                        bool mainBesideExtras) {
  row->setProperty("may_add", mayAdd);
  row->setProperty("extra_shared", extraShared);
  row->setProperty("main_beside_extras", mainBesideExtras);
  // This holds for a main share beside extras, or for an extra share on a row that may be added. A
  // main share running alone gets neither hint, since it has no extras beside it and, as a screen
  // or window, may not be added.
  if ((mayAdd || mainBesideExtras) && (mainBesideExtras || extraShared)) {
    row->setToolTip(tr("Ctrl-click to stop sharing it"));
  } else if (mayAdd) {
    row->setToolTip(tr("Ctrl-click to share it as well"));
  } else {
    row->setToolTip(QString());
  }
}

void ShareMenu::BuildScreenRows(const Json::Value& screens, int shared, bool several,
                                int mainBadge, bool follow) {
  ClearLayout(screenRows_);
  const int count = screens.isArray() ? static_cast<int>(screens.size()) : 0;
  QWidget* parent = screenRows_->parentWidget();
  ExtraScreenGrabs* extras = ExtraScreenGrabs::Instance();
  for (int i = 0; i < count; ++i) {
    const Json::Value& screen = screens[i];
    // While following the mouse, the row added after the loop stands for the main share, so no
    // numbered screen is marked as main.
    const bool main = i == shared && !follow;
    const int index = IntOr(Member(screen, "index"), -1);
    // `i` is the position in the list and `index` the screen's own number, by which extra shares
    // are looked up. An ordinal of 0 means not shared as an extra: with screen 0 shared, an extra
    // with ordinal 2 gets badge 2 and bold text, and an unshared screen gets -1 and no badge.
    const int ordinal = several && i != shared ? extras->ScreenShareOrdinal(index) : 0;
    const int badge = main ? mainBadge : (ordinal >= 1 ? ordinal : -1);
    QPushButton* row = TextRow(parent, this, kScreenRowName,
                               tr("Screen") + QStringLiteral(" %1 ").arg(i + 1), badge,
                               main || ordinal > 0);
    SetScreenProperties(row, screen);
    SetExtraShareProperties(row, several && i != shared, ordinal > 0, main && mainBadge > 0);
    connect(row, &QPushButton::clicked, this, &ShareMenu::OnScreenClicked);
    screenRows_->addWidget(row);
  }
  // With a single screen there is nothing to follow, so the row is left out.
  if (count > 1) {
    QPushButton* row = TextRow(parent, this, kScreenRowName, FollowMouseText(),
                               follow ? mainBadge : -1, follow);
    // -2 tells this row apart from real screens and from the -1 of a missing index. The geometry
    // properties are left unset, so hovering over it outlines no screen.
    row->setProperty("screen_index", -2);
    SetExtraShareProperties(row, false, false, follow && mainBadge > 0);
    // The general explanation gives way to the Ctrl-click hint when the row carries the main share
    // beside extras.
    if (row->toolTip().isEmpty()) {
      row->setToolTip(tr("The share switches to the screen your cursor stays on"));
    }
    connect(row, &QPushButton::clicked, this, &ShareMenu::OnScreenClicked);
    screenRows_->addWidget(row);
  }
  StyleRows(screenRows_);
}

void ShareMenu::BuildAreaRows(const Json::Value& screens, int shared, bool several,
                              int mainBadge) {
  ClearLayout(areaRows_);
  const int count = screens.isArray() ? static_cast<int>(screens.size()) : 0;
  QWidget* parent = areaRows_->parentWidget();
  for (int i = 0; i < count; ++i) {
    const Json::Value& screen = screens[i];
    const bool main = i == shared;
    const int index = IntOr(Member(screen, "index"), -1);
    const int ordinal = several ? ExtraScreenGrabs::Instance()->AreaShareOrdinal(index) : 0;
    // The main share's badge takes precedence over an ordinal, so a row that is both shows
    // `mainBadge`.
    const int badge = main ? mainBadge : (ordinal >= 1 ? ordinal : -1);
    QPushButton* row = TextRow(parent, this, kAreaRowName,
                               tr("Portion of screen") + QStringLiteral(" %1 ").arg(i + 1),
                               badge, main || ordinal > 0);
    SetScreenProperties(row, screen);
    SetExtraShareProperties(row, several, ordinal > 0, main && mainBadge > 0);
    // A disabled row is also no hover target, as EntryAt passes over it, so its screen is not
    // outlined.
    row->setEnabled(screenAreaEnabled_);
    connect(row, &QPushButton::clicked, this, &ShareMenu::OnScreenAreaClicked);
    areaRows_->addWidget(row);
  }
  StyleRows(areaRows_);
}

void ShareMenu::BuildWindowRows(const Json::Value& windows, int shared, bool several,
                                int mainBadge, bool windowMode) {
  ClearLayout(windowRows_);
  QWidget* parent = windowRows_->parentWidget();
  const int count = windows.isArray() ? static_cast<int>(windows.size()) : 0;
  if (count == 0) {
    // The placeholder is a plain widget without an object name, so neither EntryAt nor
    // MarkPrivateWindows takes it for a window row. Its 40 pixels of spacing equal the badge
    // cell's width and line its text up with the titles of window rows.
    auto* empty = new QWidget(parent);
    auto* layout = ZeroLayout(new QHBoxLayout(empty));
    layout->addSpacing(40);
    QLabel* label = RowLabel(empty, QSize());
    label->setText(tr("Open an app to share it."));
    label->setFont(FontManager::RegularFont(14));
    layout->addWidget(label, 1);
    windowRows_->addWidget(empty);
  }
  const qreal ratio = qApp->devicePixelRatio();
  for (int i = 0; i < count; ++i) {
    const Json::Value& window = windows[i];
    const int64_t handle = Int64Or(Member(window, "handle"), 0);
    // The index alone is not enough: a window counts as the main share only when the mode is
    // Window. The extra-share lookup is skipped for it, as its badge is already decided.
    const bool main = windowMode && i == shared;
    const int ordinal =
        several && !main ? ExtraScreenGrabs::Instance()->WindowShareOrdinal(handle) : 0;
    QPushButton* row = MakeRow(parent, this, kWindowRowName, true);
    row->setProperty("handle_window", QVariant::fromValue<qlonglong>(handle));
    // Stored so that MarkPrivateWindows can match the row against the private applications without
    // asking for the window's owner again.
    row->setProperty("app_id", QString::fromStdString(ApplicationIdOfWindow(handle)));
    connect(row, &QPushButton::clicked, this, &ShareMenu::OnWindowClicked);
    SetExtraShareProperties(row, several && !main, ordinal > 0, main && mainBadge > 0);
    auto* layout = ZeroLayout(new QHBoxLayout(row));
    layout->addWidget(BadgeCell(row, main ? mainBadge : (ordinal >= 1 ? ordinal : -1)));
    QLabel* icon = RowLabel(row, QSize(18, 32));
    QPixmap picture = DecodedPng(Member(window, "icon"));
    if (!picture.isNull()) {
      // Scaled to device pixels first and tagged with the ratio afterwards, so the icon is 18
      // logical pixels wide: at ratio 1.5 it holds 27 device pixels. Windows without a readable
      // icon keep an empty cell of the same width.
      picture = picture.scaledToWidth(int(ratio * 18), Qt::SmoothTransformation);
      picture.setDevicePixelRatio(ratio);
      icon->setPixmap(picture);
    }
    layout->addWidget(icon);
    layout->addSpacing(12);
    auto* title = new ElidedLabel(row);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    title->setFixedHeight(32);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title->setFont(RowFont(i == shared || ordinal > 0));
    title->SetText(Text(Member(Member(window, "title"), "short_title")));
    layout->addWidget(title, 1);
    windowRows_->addWidget(row);
  }
  StyleRows(windowRows_);
  // Has to follow the loop, since the new rows all start enabled and must be disabled again where
  // their application is private.
  MarkPrivateWindows();
}

// ---- Full resolution --------------------------------------------------------------------

void ShareMenu::RefreshFullResolution() {
  bool highDensity = false;
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->devicePixelRatio() > 1.0) highDensity = true;
  }
  fullResolutionSection_->setVisible(highDensity);
  const Json::Value value =
      ConfigManager::Instance()->Setting("screen_sharing", "full_resolution_capture");
  const bool on = value.isBool() && value.asBool();
  ColorManager* colors = ColorManager::Instance();
  if (on) {
    fullResolutionCheck_->setPixmap(
        TintedPixmap(":/icons/check_solid", QSize(16, 16), Accent));
    fullResolutionText_->setStyleSheet(colors->ResolveTokens(kTextPrimarySheet));
  } else {
    fullResolutionCheck_->clear();
    fullResolutionText_->setStyleSheet(colors->ResolveTokens(kTextSecondarySheet));
  }
}

void ShareMenu::OnFullResolutionClicked() {
  const Json::Value value =
      ConfigManager::Instance()->Setting("screen_sharing", "full_resolution_capture");
  const bool on = value.isBool() && value.asBool();
  // Only the one changed key is sent, not the whole section.
  Json::Value changes(Json::objectValue);
  changes["screen_sharing"]["full_resolution_capture"] = !on;
  // A refused save puts the mirror back, so the check mark never shows what the core refused.
  if (!ConfigManager::Instance()->SendChanges(changes, false)) {
    VLOG(kLogError) << "ShareMenu: saving the full resolution failed";
  }
  // Reads the setting again instead of assuming the new value, so the row shows what is in force
  // whether or not the save succeeded.
  RefreshFullResolution();
}

// ---- Private applications ---------------------------------------------------------------

void ShareMenu::RefreshPrivateApps() {
  // The rows are rebuilt from the private applications running now, so the old ones go first. With
  // none running, the section disappears as a whole at the end.
  ClearLayout(privateRows_);
  const std::vector<ApplicationRecord> apps = PrivateAppsRegistry::Instance().RunningPrivateApps();
  ColorManager* colors = ColorManager::Instance();
  const qreal ratio = qApp->devicePixelRatio();
  for (const ApplicationRecord& app : apps) {
    QPushButton* row = MakeRow(privateSection_, this, kPrivateAppName, true);
    row->setProperty("app_id", QString::fromStdString(app.id));
    row->setToolTip(tr("Click to show or hide it for the rest of the session."));
    row->setStyleSheet(colors->ResolveTokens(kHoverRowSheet));
    connect(row, &QPushButton::clicked, this, &ShareMenu::OnPrivateAppClicked);
    auto* layout = ZeroLayout(new QHBoxLayout(row));
    layout->addSpacing(4);
    QLabel* check = RowLabel(row, QSize(32, 32));
    check->setObjectName("icon");
    check->setStyleSheet(kTransparentLabelSheet);
    layout->addWidget(check);
    QLabel* icon = RowLabel(row, QSize(18, 32));
    icon->setStyleSheet(kTransparentLabelSheet);
    const QImage image = ApplicationIcon(app, int(ratio * 18));
    if (!image.isNull()) {
      QPixmap picture = QPixmap::fromImage(
          image.scaledToWidth(int(ratio * 18), Qt::SmoothTransformation));
      picture.setDevicePixelRatio(ratio);
      icon->setPixmap(picture);
    }
    layout->addWidget(icon);
    layout->addSpacing(6);
    QLabel* name = RowLabel(row, QSize());
    name->setObjectName("name");
    name->setText(QString::fromStdString(app.name));
    name->setFont(FontManager::RegularFont(14));
    layout->addWidget(name, 1);
    privateRows_->addWidget(row);
    // Finds its labels by the object names "icon" and "name", so it can run only once both have
    // been created and named.
    UpdatePrivateAppEntry(row);
  }
  privateSection_->setVisible(!apps.empty());
}

// Sets one row's look from the registry. `row` must come from RefreshPrivateApps, because the two
// labels are used without a null test.
void ShareMenu::UpdatePrivateAppEntry(QPushButton* row) {
  const std::string id = row->property("app_id").toString().toStdString();
  const bool revealed = PrivateAppsRegistry::Instance().IsRevealed(id);
  auto* check = row->findChild<QLabel*>("icon");
  auto* name = row->findChild<QLabel*>("name");
  ColorManager* colors = ColorManager::Instance();
  // The check mark means that the application is kept hidden; revealing it clears the mark and
  // dims the name.
  if (!revealed) {
    check->setPixmap(TintedPixmap(":/icons/check_solid", QSize(16, 16), Accent));
    name->setStyleSheet(colors->ResolveTokens(kTextPrimarySheet));
  } else {
    check->clear();
    name->setStyleSheet(colors->ResolveTokens(kTextSecondarySheet));
  }
}

void ShareMenu::OnPrivateAppClicked() {
  auto* row = qobject_cast<QPushButton*>(sender());
  if (!row) return;
  const std::string id = row->property("app_id").toString().toStdString();
  PrivateAppsRegistry& registry = PrivateAppsRegistry::Instance();
  registry.SetRevealed(id, !registry.IsRevealed(id));
  // The row is updated in place because RefreshPrivateApps would delete the very button whose
  // click is being handled. The window rows follow, as the application's windows have just become
  // available or unavailable.
  UpdatePrivateAppEntry(row);
  MarkPrivateWindows();
}

// Goes over the existing window rows without rebuilding them, so it can run after each change in
// the registry. It must handle both directions, since a row disabled earlier may have to come
// back.
void ShareMenu::MarkPrivateWindows() {
  const std::set<std::string> hidden = PrivateAppsRegistry::Instance().EffectivePrivateApps();
  for (int i = 0; i < windowRows_->count(); ++i) {
    QWidget* row = windowRows_->itemAt(i)->widget();
    if (!row || row->objectName() != QLatin1String(kWindowRowName)) continue;
    if (hidden.count(row->property("app_id").toString().toStdString())) {
      row->setEnabled(false);
      row->setToolTip(tr("Show this app below to share it."));
      // The row owns its effect: setting another one deletes the one before, so repeated calls
      // leave a single effect, and the null pointer below removes it.
      auto* effect = new QGraphicsOpacityEffect(row);
      effect->setOpacity(0.4);
      row->setGraphicsEffect(effect);
    } else {
      row->setEnabled(true);
      // Puts back the Ctrl-click tooltip that the private-app text replaced, using the flags saved
      // when the row was built.
      SetExtraShareProperties(row, row->property("may_add").toBool(),
                              row->property("extra_shared").toBool(),
                              row->property("main_beside_extras").toBool());
      row->setGraphicsEffect(nullptr);
    }
  }
}

// ---- Hover ------------------------------------------------------------------------------

void ShareMenu::showEvent(QShowEvent* event) {
  PanelMenu::showEvent(event);
  // Watching the whole application lets the menu follow the pointer over its child widgets and
  // when it leaves for another of the application's windows. It lasts only while the menu is
  // shown; hideEvent takes it off again.
  qApp->installEventFilter(this);
  RefreshFullResolution();
  UpdateHover();
}

void ShareMenu::hideEvent(QHideEvent* event) {
  qApp->removeEventFilter(this);
  highlighter_->hide();
  spinner_->Stop();
  // The override cursor holds for the whole application, so it would outlast the closed menu if it
  // were not released here.
  SetHandCursor(false);
  if (hovered_) {
    // UpdateHover sets this attribute by hand, so it has to be cleared by hand as well, or the row
    // would still look hovered when the menu opens next.
    hovered_->setAttribute(Qt::WA_UnderMouse, false);
    hovered_->update();
  }
  hovered_ = nullptr;
  PanelMenu::hideEvent(event);
}

void ShareMenu::mouseMoveEvent(QMouseEvent* event) {
  UpdateHover(event->globalPosition().toPoint());
  PanelMenu::mouseMoveEvent(event);
}

// Only observes: no event is consumed here, and the base class decides the result. Row events can
// arrive twice, through the row's own filter and the application's, which does no harm because
// UpdateHover returns early when the entry is unchanged.
bool ShareMenu::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseMove:
      // The event knows where the pointer is: no round trip to the X server per move.
      UpdateHover(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
      break;
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
      // These events go without a position here, so UpdateHover asks for the cursor's current one.
      UpdateHover();
      break;
    default:
      break;
  }
  return PanelMenu::eventFilter(watched, event);
}

QWidget* ShareMenu::EntryAt(const QPoint& global) const {
  if (!isVisible() || !rect().contains(mapFromGlobal(global))) return nullptr;
  QWidget* widget = childAt(mapFromGlobal(global));
  // Climbs from the innermost widget under the point to the first one that is an entry. A disabled
  // entry ends the search with null, and so do gaps, headers and separators, which match no name
  // on the way up.
  for (; widget && widget != this; widget = widget->parentWidget()) {
    const QString name = widget->objectName();
    if (widget == voiceOnly_ || name == QLatin1String(kScreenRowName) ||
        name == QLatin1String(kAreaRowName) || name == QLatin1String(kWindowRowName) ||
        name == QLatin1String(kFullResolutionName) || name == QLatin1String(kPrivateAppName)) {
      return widget->isEnabled() ? widget : nullptr;
    }
  }
  return nullptr;
}

void ShareMenu::UpdateHover(std::optional<QPoint> global) {
  QWidget* entry = EntryAt(global ? *global : QCursor::pos());
  if (entry == hovered_) return;
  // Setting the under-mouse attribute by hand makes the style sheets' :hover rule follow the entry
  // found here instead of Qt's own enter and leave events. The old entry is cleared first, so only
  // one is lit at a time.
  if (hovered_) {
    hovered_->setAttribute(Qt::WA_UnderMouse, false);
    hovered_->update();
  }
  hovered_ = entry;
  if (entry) {
    entry->setAttribute(Qt::WA_UnderMouse, true);
    entry->update();
  }
  SetHandCursor(entry != nullptr);
  const bool screenRow = entry && entry != voiceOnly_ && entry != fullResolution_ &&
                         entry->objectName() != QLatin1String(kWindowRowName) &&
                         entry->property("screen_width").isValid();
  if (screenRow) {
    highlighter_->ShowOnScreen(QRect(entry->property("screen_left").toInt(),
                                     entry->property("screen_top").toInt(),
                                     entry->property("screen_width").toInt(),
                                     entry->property("screen_height").toInt()),
                               entry->property("screen_index").toInt() + 1);
  } else {
    highlighter_->hide();
  }
}

void ShareMenu::SetHandCursor(bool on) {
  // Qt keeps override cursors on a stack. The flag makes sure that each push is matched by one
  // pop; a repeated push would leave the hand cursor behind, and an extra pop could remove a
  // cursor set elsewhere.
  if (on == handCursor_) return;
  handCursor_ = on;
  if (on) {
    QApplication::setOverrideCursor(Qt::PointingHandCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}
