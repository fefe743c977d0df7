/*
 * Assembles the host's bar on top of the base class's groups and layouts. The constructor works in
 * a fixed order: share controls, recording pill, actions, menus, then placement, because
 * BuildMoreMenu uses the actions of BuildActions and PlaceElements needs the pill. floating_ never
 * changes afterwards and decides texts, visibility, branding and background. Elements for a
 * participant's screen are made hidden and revealed by ShowViewerControls, which also creates the
 * quality indicator.
 */
#include "gui/host-session/host-session-control-bar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>

#include "common/foundation/log-message.h"
#include "gui/captions/captions-menu.h"
#include "gui/host-session/interaction-mode-widget.h"
#include "gui/session/device-split-button.h"
#include "gui/session/share-buttons.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/bar-helpers.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/session-badges.h"
#include "gui/viewer/interaction-mode-widget.h"
#include "gui/viewer/session-quality-widget.h"

namespace {

// Rows that MakeAction hands to ViewerShortcutSequence; another number gives the command another
// key.
constexpr int kSessionBarRow = 0;
constexpr int kUserListRow = 1;
constexpr int kChatRow = 2;
constexpr int kRecordRow = 8;

}  // namespace

HostSessionControlBar::HostSessionControlBar(bool floating, QWidget* parent)
    : SessionControlBar(parent, !floating), floating_(floating) {
  VLOG(kLogVerbose) << "HostSessionControlBar: create";
  // The share group's widgets are made inside it (moved in, each would be restyled).
  shareButton_ = new SelectShareButton(false, ShareGroup());
  shareButton_->setFixedSize(44, 28);
  shareButton_->SetToolTip(tr("Select what you want to share"));
  interactionMode_ = new InteractionModeWidget(ShareGroup());
  interactionMode_->setFixedSize(34, 28);
  viewerInteractionMode_ = new NCInteractionModeWidget(ShareGroup());
  // ShowViewerControls tests this widget's hidden state to tell whether it has already run, so
  // nothing else should show it first.
  viewerInteractionMode_->hide();
  videoQuality_ = new NCSessionQualityWidget(ShareGroup());
  videoQuality_->SetPresenterName(QString());
  videoQuality_->hide();
  usersIcon_ = new QLabel(this);
  // Takes the product mark's size, so that swapping the two in ShowGroupIcon does not shift the
  // bar.
  usersIcon_->setFixedSize(ProductAvatar()->size());
  usersIcon_->setAlignment(Qt::AlignCenter);
  usersIcon_->hide();

  BuildRecordingPill();
  BuildActions();
  BuildMoreMenu();
  PlaceElements();
  SetBrandingVisible(floating_);
  SetSurfaceBackground(!floating_);
  // Needs the icon, pill and duration label. A virtual call made by the base constructor would not
  // have reached this class's override, so the call is made here.
  ApplyTheme();
}

HostSessionControlBar::~HostSessionControlBar() {
  VLOG(kLogVerbose) << "HostSessionControlBar: destroy";
}

void HostSessionControlBar::BuildRecordingPill() {
  // In the right group, where SetShareWidget places it.
  recordingPill_ = new QWidget(RightGroup());
  recordingDot_ = new RedDotLabel(8, recordingPill_);
  recordingDot_->setFixedSize(14, 8);
  recordingDot_->hide();
  durationLabel_ = new QLabel(QStringLiteral("00:00"), recordingPill_);
  durationLabel_->setFont(FontManager::RegularFont(12));
  durationLabel_->setAlignment(Qt::AlignCenter);
  ReserveDigitsWidth(durationLabel_);
  recordingPill_->setContentsMargins(0, 0, 0, 0);
  // The height goes with the border-radius of 10 in ApplyTheme: half of 20 gives fully round ends,
  // so change both together.
  recordingPill_->setFixedHeight(20);
  // Dynamic properties hold the pill's state on the widget itself, where code that has
  // RecordingPill() can read or set it. "stopped" matches the starting "state" of record_.
  recordingPill_->setProperty("event_type", QStringLiteral("none"));
  recordingPill_->setProperty("recording_state", QStringLiteral("stopped"));
  auto* layout = new QHBoxLayout(recordingPill_);
  layout->setAlignment(Qt::AlignLeft);
  layout->setContentsMargins(8, 2, 8, 2);
  layout->setSpacing(0);
  layout->addWidget(recordingDot_, 0, Qt::AlignVCenter);
  layout->addWidget(durationLabel_, 0, Qt::AlignVCenter);
}

// The bar is the parent and so deletes the action. The default shortcutRow of -1 means no
// shortcut; 0 is a real row, that of the toolbar, hence the test for >= 0.
QAction* HostSessionControlBar::MakeAction(const QString& text, int shortcutRow) {
  auto* action = new QAction(text, this);
  action->setFont(FontManager::RegularFont(14));
  if (shortcutRow >= 0) {
    action->setShortcut(ViewerShortcutSequence(shortcutRow));
    // Makes the keys work while another window of the application has the focus.
    action->setShortcutContext(Qt::ApplicationShortcut);
  }
  return action;
}

void HostSessionControlBar::BuildActions() {
  addParticipants_ = MakeAction(tr("Add participants"));
  meetingLink_ = MakeAction(tr("Get meeting link"));
  userList_ = MakeAction(tr("User list"), kUserListRow);
  userList_->setVisible(floating_);
  sessionHub_ = MakeAction(tr("Show session hub"));
  chat_ = MakeAction(tr("Chat"), kChatRow);
  // The text is chosen for the kind of bar: a floating one offers to hide the toolbar, a docked
  // one to show it. Both use the same shortcut row.
  toolbar_ = MakeAction(floating_ ? tr("Hide toolbar") : tr("Show toolbar"), kSessionBarRow);
  record_ = MakeAction(tr("Record session"), kRecordRow);
  record_->setProperty("state", QStringLiteral("stopped"));
  // Starts disabled; nothing in this class enables it, so that is up to the user of
  // RecordAction().
  record_->setEnabled(false);
  fadeAway_ = MakeAction(tr("Automatically fade away drawings"));
  fadeAway_->setCheckable(true);
  eraseMine_ = MakeAction(tr("Erase my drawing"));
  eraseAll_ = MakeAction(tr("Erase all drawings"));
  preferences_ = MakeAction(tr("Preferences"));
  statistics_ = MakeAction(tr("Statistics"));
  // Hidden but still added to the menu, so that ShowViewerControls only has to make it visible and
  // its position is settled. The same goes for modifierKeys_ below.
  statistics_->setVisible(false);
  modifierKeys_ = MakeAction(tr("Enable modifier keys"));
  modifierKeys_->setCheckable(true);
  modifierKeys_->setVisible(false);
}

void HostSessionControlBar::BuildMoreMenu() {
  moreMenu_ = new Menu(this);
  moreMenu_->setFont(FontManager::RegularFont(14));
  moreMenu_->setToolTipsVisible(true);
  // QMenu::addMenu() takes no ownership of a submenu, so each one gets a parent here: this one the
  // "More" menu, the other two the bar.
  drawMenu_ = new Menu(tr("Draw settings"), moreMenu_);
  drawMenu_->setFont(FontManager::RegularFont(14));
  drawMenu_->addActions({fadeAway_, eraseMine_, eraseAll_});
  captionsMenu_ = new CaptionsMenu(this);
  aiMenu_ = new AiMenu(this);

  moreMenu_->addAction(modifierKeys_);
  // While modifierKeys_ is hidden this separator comes first; QMenu collapses leading separators
  // by default, so no stray line appears.
  moreMenu_->addSeparator();
  moreMenu_->addActions({addParticipants_, meetingLink_, record_, userList_, ChatAction(),
                         statistics_});
  moreMenu_->addSeparator();
  moreMenu_->addMenu(drawMenu_);
  moreMenu_->addMenu(captionsMenu_);
  moreMenu_->addMenu(aiMenu_);
  moreMenu_->addActions({toolbar_, preferences_});
}

void HostSessionControlBar::PlaceElements() {
  LeadingLayout()->insertWidget(0, usersIcon_);
  DeviceLayout()->addSpacing(12);
  CamButton()->setEnabled(false);
  ShareLayout()->addWidget(shareButton_);
  ShareLayout()->addWidget(interactionMode_);
  ShareLayout()->addWidget(viewerInteractionMode_);
  ShareLayout()->addWidget(videoQuality_);
  SetShareWidget(recordingPill_);
}

void HostSessionControlBar::ApplyTheme() {
  SessionControlBar::ApplyTheme();
  usersIcon_->setPixmap(IconPixmap(QStringLiteral(":/calls/users"), QSize(18, 18)));
  recordingPill_->setStyleSheet(ColorManager::Instance()->ResolveTokens(
      QStringLiteral(".QWidget { background-color:@accent; border-radius:10px; }")));
  // Fixed white in each theme, because the label lies on the pill's accent colour and not on the
  // bar's surface.
  durationLabel_->setStyleSheet(
      QStringLiteral(".QLabel { color:#ffffff; background-color:transparent; }"));
}

void HostSessionControlBar::ShowGroupIcon(bool shown) {
  // Exactly one of the two is visible on a floating bar; on a docked bar both conditions are false
  // whatever is passed.
  usersIcon_->setVisible(shown && floating_);
  ProductAvatar()->setVisible(!shown && floating_);
}

void HostSessionControlBar::ShowViewerControls() {
  // isVisibleTo() tells whether the widget would show if the bar did. With isVisible() a second
  // call on a bar not yet on screen would pass and add the spacings and the indicator again.
  if (viewerInteractionMode_->isVisibleTo(this)) return;
  // The gap is added only now, as a layout spacing would take its 8 pixels even beside hidden
  // widgets.
  ShareLayout()->insertSpacing(ShareLayout()->indexOf(viewerInteractionMode_), 8);
  viewerInteractionMode_->show();
  videoQuality_->show();
  statistics_->setVisible(true);
  modifierKeys_->setVisible(true);
  // Until here connectionQuality_ is null, and ConnectionQuality() returns null with it.
  connectionQuality_ = new NetworkQualityWidget(DeviceGroup());
  connectionQuality_->SetQuality(5);
  connectionQuality_->setCursor(Qt::PointingHandCursor);
  DeviceLayout()->insertWidget(0, connectionQuality_);
  // Index 1 puts the gap right behind the indicator just inserted at 0, before the device buttons.
  DeviceLayout()->insertSpacing(1, 8);
  // A click takes the same path as the menu entry, so a handler connected to the action serves
  // both.
  connect(connectionQuality_, &NetworkQualityWidget::ClickedSignal, statistics_,
          &QAction::trigger);
}
