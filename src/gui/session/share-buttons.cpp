/*
 * Two toolbar buttons that open the share menu and show what is being shared. The base class
 * builds the clickable button, its icon, caret and count badge, creates the menu on demand and
 * passes the menu's signals on as its own. A sharing state arrives as JSON through
 * SetCurrentSharingState, which stores the mode, hands the state to an existing menu, then updates
 * the title through ShowStateTitle and the picture through RefreshIcon. The subclasses lay out the
 * parts, place the menu and set the colours; each calls ApplyTheme at the end of its constructor,
 * once the widgets it styles exist.
 */
#include "gui/session/share-buttons.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/presence-state.h"
#include "gui/capture/extra-screen-grabs.h"
#include "gui/session/share-count-badge.h"
#include "gui/session/share-menu-parts.h"
#include "gui/session/share-menu.h"
#include "gui/session/share-resources.h"
#include "gui/toolkit/bar-helpers.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/labels.h"

namespace {

using sharemenu::TintedPixmap;

// A text member of an object member.
QString Member(const Json::Value& value, const char* object, const char* member) {
  return JsonMembers(JsonMembers(value).Object(object)).QStringOf(member);
}

}  // namespace

// ---- ShareButtonBase ----------------------------------------------------------------------

ShareButtonBase::ShareButtonBase(const char* className, int iconColor, bool withoutVoiceOnly,
                                 QWidget* parent)
    : ThemedWidget(parent),
      className_(className),
      iconColor_(iconColor),
      withoutVoiceOnly_(withoutVoiceOnly) {
  InitShareResources();
  VLOG(kLogVerbose) << className_ << ": create";
  setAttribute(Qt::WA_StyledBackground, false);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  button_ = new QPushButton(this);
  button_->setFlat(true);
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setCursor(Qt::PointingHandCursor);
  button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  outer->addWidget(button_);
  icon_ = new QLabel(button_);
  icon_->setFixedSize(16, 16);
  icon_->setAlignment(Qt::AlignCenter);
  // The labels lie on top of the button, so they let mouse events through; otherwise a click on
  // the icon would not reach it.
  icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
  caret_ = new QLabel(button_);
  caret_->setFixedSize(10, 10);
  caret_->setAlignment(Qt::AlignCenter);
  caret_->setAttribute(Qt::WA_TransparentForMouseEvents);
  badge_ = new ShareCountBadge(icon_, button_);
  connect(button_, &QPushButton::clicked, this, &ShareButtonBase::OpenMenu);
  // The number of extra shares can change without a new sharing state, so the badge and icon
  // follow this signal as well.
  connect(ExtraScreenGrabs::Instance(), &ExtraScreenGrabs::CountChangedSignal, this,
          &ShareButtonBase::RefreshIcon);
}

ShareButtonBase::~ShareButtonBase() { VLOG(kLogVerbose) << className_ << ": destroy"; }

// Created on first use and then reused. The screen area flag is applied here because
// SetScreenAreaEnabled may have been called while there was no menu to receive it.
ShareMenu* ShareButtonBase::Menu() {
  if (menu_) return menu_;
  menu_ = new ShareMenu(withoutVoiceOnly_, this);
  menu_->SetScreenAreaEnabled(screenAreaEnabled_);
  connect(menu_, &ShareMenu::RequestSharingInformationSignal, this,
          &ShareButtonBase::RequestSharingInformationSignal);
  connect(menu_, &ShareMenu::SwitchToShareNothingModeSignal, this,
          &ShareButtonBase::SwitchToShareNothingModeSignal);
  connect(menu_, &ShareMenu::ChangeSharedScreenIndexSignal, this,
          &ShareButtonBase::ChangeSharedScreenIndexSignal);
  connect(menu_, &ShareMenu::ChangeSharedScreenAreaSignal, this,
          &ShareButtonBase::ChangeSharedScreenAreaSignal);
  connect(menu_, &ShareMenu::ChangeSharedWindowIndexSignal, this,
          &ShareButtonBase::ChangeSharedWindowIndexSignal);
  connect(menu_, &ShareMenu::SaveScreenAreaRectsSignal, this,
          &ShareButtonBase::SaveScreenAreaRectsSignal);
  connect(menu_, &ShareMenu::SelectorWidgetVisibilityChangedSignal, this,
          &ShareButtonBase::SelectorWidgetVisibilityChangedSignal);
  connect(menu_, &ShareMenu::ClosedSignal, this, &ShareButtonBase::MenuClosedSignal);
  // Qt calls slots in connection order, so listeners of MenuClosedSignal run before the hover look
  // is cleared.
  connect(menu_, &ShareMenu::ClosedSignal, this, &ShareButtonBase::ClearHover);
  return menu_;
}

void ShareButtonBase::SetScreenAreaEnabled(bool enabled) {
  screenAreaEnabled_ = enabled;
  if (menu_) menu_->SetScreenAreaEnabled(enabled);
}

void ShareButtonBase::CloseScreenAreaSelector() {
  if (menu_) menu_->CloseScreenAreaSelector();
}

void ShareButtonBase::SetToolTip(const QString& text) { button_->setToolTip(text); }

// The menu asks for this information each time it opens: a menu not made yet awaits none.
void ShareButtonBase::SetSharingInformation(Json::Value data) {
  if (menu_) menu_->SetSharingInformation(std::move(data));
}

void ShareButtonBase::SetCurrentSharingState(Json::Value current_state) {
  // Kept, not copied: the owner of several buttons reads it back instead of keeping a copy.
  currentState_ = std::move(current_state);
  const Json::Value& state = currentState_;
  // With presenceByOwner_ set, this button leaves the shared presence state alone.
  if (!presenceByOwner_) PresenceState::Instance()->UpdateSharingState(state);
  const QString mode = Member(state, "grab_info", "grab_mode");
  // An Unknown mode stops here: currentState_ already holds the new state, but the mode, menu,
  // title and icon stay as they were.
  if (mode == QLatin1String("Unknown")) {
    VLOG(kLogError) << className_ << ": grab mode Unknown";
    return;
  }
  // Set before the calls below, since ShowStateTitle and RefreshIcon read the mode from this
  // field.
  grabMode_ = mode;
  if (menu_) menu_->SetCurrentSharingState(state);
  // Dropped first so that an earlier window's icon can't be shown for the new state. It stays null
  // if the state has no icon text or the text doesn't decode to a PNG.
  windowIcon_ = QPixmap();
  if (mode == QLatin1String("Window") && state["shared_window_icon"].isString()) {
    windowIcon_.loadFromData(
        QByteArray::fromBase64(QByteArray::fromStdString(state["shared_window_icon"].asString())),
        "PNG");
  }
  ShowStateTitle(state);
  RefreshIcon();
}

// Compares and also records: after a false result the caller must set the picture, or the next
// call with the same key will skip it. The key joins path, tint colour, picture number and pixel
// ratio, so a ratio going from 1 to 2 forces a sharper drawing even when the path is the same.
bool ShareButtonBase::IconAlreadyShown(const QString& path, qint64 picture) {
  const QString key = QStringLiteral("%1|%2|%3|%4")
                          .arg(path, ColorManager::Instance()->Color(iconColor_))
                          .arg(picture)
                          .arg(qApp->devicePixelRatio());
  if (key == iconKey_) return true;
  iconKey_ = key;
  return false;
}

void ShareButtonBase::RefreshIcon() {
  // Drawn again only when it changes: every sharing state comes here, and the icon is drawn
  // from its SVG.
  const QSize size(16, 16);
  if (grabMode_ != QLatin1String("None")) {
    // The main share counts as one on top of the extra ones: with two extras the badge gets 3 and
    // the notched screen icon replaces any mode's own icon; with none it gets 1 and the mode's
    // icon is chosen below.
    const int shares = ExtraScreenGrabs::Instance()->Count() + 1;
    badge_->SetCount(shares);
    if (shares > 1) {
      // Has its own key because the plain screen icon comes from the same SVG, and the two must
      // not pass for each other.
      if (IconAlreadyShown(QStringLiteral("notched"), 0)) return;
      icon_->setPixmap(
          CutBadgeNotch(TintedPixmap(QStringLiteral(":/share/screen"), size, iconColor_)));
      return;
    }
  } else {
    badge_->SetCount(0);
  }
  if (grabMode_ == QLatin1String("Window")) {
    // Without a decoded window icon, the picture already on the label stays.
    if (windowIcon_.isNull()) return;
    // The path part is the same for every window, so the pixmap's cache key tells one icon from
    // another.
    if (IconAlreadyShown(QStringLiteral("window"), windowIcon_.cacheKey())) return;
    const qreal ratio = qApp->devicePixelRatio();
    // Scaled in device pixels, then marked with the ratio so that it still fits 16 by 16 logical
    // pixels. At ratio 2, a 48 by 24 icon becomes 32 by 16 pixels and shows as 16 by 8.
    QPixmap scaled = windowIcon_.scaled(size * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    icon_->setPixmap(scaled);
    return;
  }
  // The default serves Desktop and any mode not named here.
  QString path = QStringLiteral(":/share/screen");
  if (grabMode_ == QLatin1String("None")) path = QStringLiteral(":/share/headphone");
  if (grabMode_ == QLatin1String("ScreenArea")) path = QStringLiteral(":/share/selector");
  if (IconAlreadyShown(path, 0)) return;
  icon_->setPixmap(TintedPixmap(path, size, iconColor_));
}

void ShareButtonBase::ClearHover() { ClearButtonHover(button_); }

void ShareButtonBase::hideEvent(QHideEvent* event) {
  // The menu is a separate popup from the button, so hiding the button closes it explicitly.
  if (menu_ && menu_->IsOpen()) menu_->CloseMenu();
  ThemedWidget::hideEvent(event);
}

// ---- DropdownShareButton ------------------------------------------------------------------

DropdownShareButton::DropdownShareButton(bool withoutVoiceOnly, QWidget* parent)
    : ShareButtonBase("DropdownShareButton", Icon, withoutVoiceOnly, parent) {
  setFixedHeight(36);
  titleText_ = tr("Voice only");
  title_ = new ElidedLabel(button_);
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  title_->setFont(FontManager::RegularFont(14));
  title_->SetText(titleText_);
  title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout(button_);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(8);
  row->addWidget(icon_);
  row->addWidget(title_, 1);
  row->addWidget(caret_);
  ApplyTheme();
}

DropdownShareButton::~DropdownShareButton() = default;

void DropdownShareButton::ShowVoiceOnlyTitle() {
  titleText_ = tr("Voice only");
  title_->SetText(titleText_);
  RefreshIcon();
}

// Sets the icon directly, because RefreshIcon would pick the headphone while the mode is None. The
// next RefreshIcon chooses by grabMode_ again.
void DropdownShareButton::ShowShareAScreenPrompt() {
  titleText_ = tr("Share a screen");
  title_->SetText(titleText_);
  if (IconAlreadyShown(QStringLiteral(":/share/screen"), 0)) return;
  icon_->setPixmap(TintedPixmap(QStringLiteral(":/share/screen"), QSize(16, 16), iconColor_));
}

void DropdownShareButton::ShowStateTitle(const Json::Value& state) {
  const QString mode = grabMode_;
  if (mode == QLatin1String("None")) {
    titleText_ = tr("Voice only");
  } else if (mode == QLatin1String("Desktop")) {
    const Json::Value& info = state["grab_info"];
    // The type is checked first because asBool throws on a string; a number such as 1 doesn't
    // count as true here.
    const bool follow = info.isObject() && info["follow_mouse"].isBool() &&
                        info["follow_mouse"].asBool();
    titleText_ = follow ? ShareMenu::FollowMouseText()
                        : Member(state, "shared_screen_title", "short_title");
  } else if (mode == QLatin1String("ScreenArea")) {
    const Json::Value& title = state["shared_screen_area_title"];
    titleText_ = title.isObject() && title["short_title"].isString()
                     ? QString::fromStdString(title["short_title"].asString())
                     : QStringLiteral("Screen area");
  } else if (mode == QLatin1String("Window")) {
    titleText_ = Member(state, "shared_window_title", "short_title");
  } else {
    // Any other mode keeps the title already shown.
    return;
  }
  title_->SetText(titleText_);
}

void DropdownShareButton::OpenMenu() {
  const QPoint global = mapToGlobal(QPoint(0, 0));
  // The menu takes the button's width and starts 4 pixels below it: a button at y 200 with height
  // 36 gives 240.
  Menu()->Popup(QPoint(global.x(), global.y() + height() + 4), width(), 230);
  ClearHover();
}

void DropdownShareButton::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  button_->setStyleSheet(colors->ResolveTokens(
      ".QPushButton { background-color:@surface; border:1px solid @neutralBorder; "
      "border-radius:6px; } .QPushButton:hover { background-color:@neutralHoverBg; }"));
  title_->SetColor(QColor(colors->Color(TextPrimary)));
  caret_->setPixmap(TintedPixmap(QStringLiteral(":/share/chevron_down"), QSize(10, 10), Icon));
  // The tint colour is part of the icon key, so a theme that changes it gets a fresh drawing here.
  RefreshIcon();
}

// ---- SelectShareButton --------------------------------------------------------------------

SelectShareButton::SelectShareButton(bool withoutVoiceOnly, QWidget* parent)
    : ShareButtonBase("SelectShareButton", TextPrimary, withoutVoiceOnly, parent) {
  auto* row = new QHBoxLayout(button_);
  row->setContentsMargins(8, 0, 5, 0);
  row->setSpacing(4);
  row->addWidget(icon_);
  row->addWidget(caret_);
  ApplyTheme();
}

SelectShareButton::~SelectShareButton() = default;

// Resets only the mode, window icon and picture; currentState_, the presence state and the menu
// are not touched. Clearing the mode first makes RefreshIcon zero the badge and choose the
// headphone.
void SelectShareButton::ShowNothingShared() {
  grabMode_ = QStringLiteral("None");
  windowIcon_ = QPixmap();
  RefreshIcon();
}

void SelectShareButton::OpenMenu() {
  const QPoint global = mapToGlobal(QPoint(0, 0));
  // Subtracting 125, half the menu width of 250, centres the menu under the button: at x 300 with
  // width 40 it starts at 195 and its middle is at 320, as is the button's.
  Menu()->Popup(QPoint(global.x() + width() / 2 - 125, global.y() + height() + 8), 250, 230);
  ClearHover();
}

void SelectShareButton::ApplyTheme() {
  button_->setStyleSheet(SetControlButtonStyle(QStringLiteral(".QPushButton")));
  caret_->setPixmap(ChevronDownPixmap());
  RefreshIcon();
}
