/*
 * Draws and runs one participant's row: avatar, name, privilege, newcomer mark, indicators and a
 * "More" button with its menus. The row keeps the participant's JSON description; a change goes
 * into it first, the cached fields are read again, and then the widget concerned is updated. The
 * less common parts (the input-token and sharing pictures, the button, the menus, the kick box,
 * the fade) are made at first use, so their pointers may be null at any time before that. What the
 * user asks for leaves by signals that carry the session token. Dispose ends the row: it cuts the
 * signals, stops what is running and leaves the deletion to the event loop.
 */
#include "gui/host-session/user-list-item-widget.h"

#include <cmath>

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QStyleOption>
#include <QVBoxLayout>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/presence-state.h"
#include "gui/host-session/user-list-widget.h"
#include "gui/toolkit/avatar-manager.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/session-badges.h"
#include "gui/toolkit/tintable-icon.h"
#include "gui/viewer/participant-row-parts.h"

namespace {

// A dynamic property on the "More" button. ShowsMenuOnHover reads it back, so a button whose
// property is set to false stays hidden under the pointer.
constexpr char kShowOnHover[] = "show_on_hover";
constexpr int kAvatarSize = 36;
constexpr int kMoreSize = 32;

// The place of a part not made yet: a fixed size that the line spaces as it spaces a widget
// (a plain spacer gets no spacing of its own, and takes its neighbour's).
class Slot : public QSpacerItem {
 public:
  explicit Slot(int side) : QSpacerItem(side, side, QSizePolicy::Fixed, QSizePolicy::Fixed) {}
  // QSpacerItem answers true here, which is what makes a box layout leave out the spacing.
  bool isEmpty() const override { return false; }
};

}  // namespace

// The rules go by class and object name, so one copy set on the list styles the rows inside it.
QString UserListItemWidget::RowsStyleSheet() {
  return ColorManager::Instance()->ResolveTokens(QStringLiteral(
      "UserListItemWidget { background-color:@surface; } QLabel#indicator { "
      "background-color:transparent; } QLabel#privilege { color:@textSecondary; } "
      "QLabel#newcomer { background-color:@accent; border-radius:8px; color:#ffffff; "
      "padding-left:7px; padding-right:7px; }"));
}

// A description that is not a JSON object is replaced by an empty one, so that SetField can write
// members by key later. The polling timer starts at once, while the newcomer timer only gets its
// interval here and waits for UpdateTab.
UserListItemWidget::UserListItemWidget(const Json::Value& description, QWidget* parent,
                                       const UserRowTimes& times)
    : ThemedWidget(parent),
      description_(description.isObject() ? description : Json::Value(Json::objectValue)),
      fadeMs_(times.fadeMs) {
  VLOG(kLogVerbose) << "UserListItemWidget: create";
  ReadFields();
  // Only stored here; ApplyTheme at the end of the constructor draws it through RedrawIndicators.
  microphoneState_ = JsonMembers(description_).QStringOf("audio_input_state");

  nameLabel_ = new ElidedLabel(this);
  nameLabel_->setTextFormat(Qt::PlainText);  // a participant's name is never markup
  nameLabel_->setFont(FontManager::RegularFont(15));
  nameLabel_->setMinimumWidth(50);
  nameLabel_->setMaximumWidth(300);
  nameLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  privilegeLabel_ = new QLabel(this);
  privilegeLabel_->setObjectName(QStringLiteral("privilege"));
  privilegeLabel_->setFont(FontManager::RegularFont(13));

  newcomerLabel_ = new QLabel(tr("Newcomer"), this);
  newcomerLabel_->setObjectName(QStringLiteral("newcomer"));
  newcomerLabel_->setFont(FontManager::RegularFont(12));
  newcomerLabel_->setAlignment(Qt::AlignCenter);
  newcomerLabel_->setFixedHeight(16);
  newcomerLabel_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  newcomerTimer_.setSingleShot(true);
  newcomerTimer_.setInterval(times.newcomerMs);

  microphoneIndicator_ = IndicatorLabel(this);

  qualityIndicator_ = new NetworkQualityWidget(this);
  qualityIndicator_->SetQuality(5);
  qualityIndicator_->setCursor(Qt::PointingHandCursor);

  pollingTimer_ = new QTimer(this);
  pollingTimer_->setInterval(times.pollMs);

  auto* column = new QVBoxLayout();
  column->setAlignment(Qt::AlignTop);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(nameLabel_);
  column->addWidget(privilegeLabel_);
  // The input-token and screen pictures go before the microphone when made; hidden, they take
  // no place.
  indicators_ = new QHBoxLayout();
  indicators_->setContentsMargins(0, 0, 0, 0);
  indicators_->setSpacing(10);
  indicators_->addWidget(microphoneIndicator_);
  indicators_->addWidget(qualityIndicator_);
  // No widget takes the avatar's slot: paintEvent draws the picture over it. The other slot is
  // replaced by the "More" button when that is made.
  avatarSlot_ = new Slot(kAvatarSize);
  moreSlot_ = new Slot(kMoreSize);  // "More" keeps its place while hidden
  line_ = new QHBoxLayout();
  line_->setAlignment(Qt::AlignLeft);
  line_->setContentsMargins(20, 0, 20, 0);
  line_->setSpacing(5);
  line_->addItem(avatarSlot_);
  line_->addLayout(column, 1);
  line_->addWidget(newcomerLabel_, 0, Qt::AlignRight);
  line_->addLayout(indicators_);
  line_->addSpacing(8);
  line_->addItem(moreSlot_);
  // The line in the vertical middle of the row, which carries the background itself.
  auto* outer = new QVBoxLayout(this);
  outer->setAlignment(Qt::AlignTop);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addStretch();
  outer->addLayout(line_);
  outer->addStretch();

  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(kHeight);
  // The row covers itself with its sheet's opaque background (paintEvent): Qt then moves a row
  // that a join or a leave shifts by copying its pixels instead of painting it again.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setContentsMargins(0, 0, 0, 0);
  // The row filters its own events, so that its enter and leave are handled in eventFilter
  // together with those of the menu and the sharing picture.
  installEventFilter(this);

  nameLabel_->SetText(QString::fromStdString(Username()));
  ShowAvatar();
  const QString privilege = PrivilegeText(Privileges());
  if (!privilege.isEmpty()) privilegeLabel_->setText(privilege);

  connect(qualityIndicator_, &NetworkQualityWidget::ClickedSignal, this, [this] {
    emit OutShowStatisticsSignal(QString::fromStdString(SessionToken()),
                                 QString::fromStdString(Username()));
  });
  // The avatar manager is shared, so the row takes only news about its own email in the size
  // bucket it needs now. The pixmap in the signal is ignored: ShowAvatar gets the picture from the
  // manager again.
  connect(AvatarManager::Instance(), &AvatarManager::OutImageProfileSignal, this,
          [this](const QString& email, int size, const QPixmap&) {
            if (size == AvatarManager::SizeBucket(AvatarPixels()) &&
                email == JsonMembers(description_).QStringOf("email")) {
              ShowAvatar();
            }
          });
  connect(&newcomerTimer_, &QTimer::timeout, this, &UserListItemWidget::StartNewComerLabelAnimation);
  connect(pollingTimer_, &QTimer::timeout, this, &UserListItemWidget::NetworkQualityRequest);
  pollingTimer_->start();
  ApplyTheme();
}

QLabel* UserListItemWidget::InputTokenIndicator() const {
  if (inputTokenIndicator_) return inputTokenIndicator_;
  auto* self = const_cast<UserListItemWidget*>(this);
  // Whoever holds the input token drives this computer: the host sees who at a glance.
  inputTokenIndicator_ = IndicatorLabel(self);
  inputTokenIndicator_->setToolTip(tr("Controlling your computer"));
  inputTokenIndicator_->setPixmap(IndicatorPixmap(QStringLiteral(":/control/cursor"), Accent));
  inputTokenIndicator_->setVisible(JsonMembers(description_).Bool("input_token", false));
  self->indicators_->insertWidget(0, inputTokenIndicator_);
  return inputTokenIndicator_;
}

QLabel* UserListItemWidget::SharingIndicator() const {
  if (sharingIndicator_) return sharingIndicator_;
  auto* self = const_cast<UserListItemWidget*>(this);
  sharingIndicator_ = IndicatorLabel(self);
  sharingIndicator_->setCursor(Qt::PointingHandCursor);
  sharingIndicator_->setToolTip(presenter_ ? tr("Sharing their screen")
                                           : tr("Sharing their screen, click to see it"));
  ShowSharingIcon(sharingIndicator_, presenter_);
  sharingIndicator_->hide();
  // A QLabel has no clicked signal; eventFilter catches the mouse release instead.
  sharingIndicator_->installEventFilter(self);
  // Placed just before the microphone, while the input-token picture goes to index 0. The order is
  // therefore token, sharing, microphone, quality, whichever is made first: with the token there,
  // the microphone is at 1 and sharing goes in at 1; without it, sharing goes in at 0 and a later
  // token moves it to 1.
  self->indicators_->insertWidget(indicators_->indexOf(microphoneIndicator_), sharingIndicator_);
  return sharingIndicator_;
}

PushButton* UserListItemWidget::MoreButton() const {
  if (moreButton_) return moreButton_;
  auto* self = const_cast<UserListItemWidget*>(this);
  moreButton_ = new PushButton(PushButton::Neutral, self);
  moreButton_->setFixedSize(kMoreSize, kMoreSize);
  moreButton_->setIconSize(QSize(16, 16));
  moreButton_->setToolTip(tr("More"));
  moreButton_->setCursor(Qt::PointingHandCursor);
  moreButton_->setProperty(kShowOnHover, true);
  moreButton_->SetButtonIcon(
      TintableIcon(QStringLiteral(":/calls/more"), {16, 16}).ToThemedIcon(Icon));
  KeepSpaceWhenHidden(moreButton_);
  moreButton_->hide();
  // FillSlot deletes the spacer, so moreSlot_ has to be cleared right after it.
  self->FillSlot(moreSlot_, moreButton_);
  self->moreSlot_ = nullptr;
  // A button made after Dispose opens nothing.
  if (!disposed_) connect(moreButton_, &QPushButton::clicked, self, &UserListItemWidget::OpenMenu);
  return moreButton_;
}

// Puts the widget at the index the spacer had, so the neighbours keep their order. takeAt hands
// the item to the caller, hence the delete. The slot must still be in the line: for an unknown
// item indexOf gives -1 and the widget would land at the end.
void UserListItemWidget::FillSlot(QLayoutItem* slot, QWidget* widget) {
  const int index = line_->indexOf(slot);
  delete line_->takeAt(index);
  line_->insertWidget(index, widget);
}

UserListItemWidget::~UserListItemWidget() {
  VLOG(kLogVerbose) << "UserListItemWidget: destroy";
  pollingTimer_->stop();
  delete pollingTimer_;
}

// Copies the members that are read often out of the JSON. It has to run after each change of
// description_, or the copies go stale; SetField does both steps together.
void UserListItemWidget::ReadFields() {
  const JsonMembers fields(description_);
  sessionToken_ = fields.String("session_token", "");
  username_ = fields.String("username", "");
  privileges_ = fields.String("privileges", "");
}

// Makes the menus on the first call and returns the same ones afterwards. SetPrivilegesEnabled may
// have been called before that, so the flag it kept is applied here.
ParticipantMenus* UserListItemWidget::Menus() const {
  if (menus_) return menus_;
  auto* self = const_cast<UserListItemWidget*>(this);
  menus_ = new ParticipantMenus(self);
  menus_->Main()->setMinimumWidth(180);
  statisticsAction_ = menus_->Main()->addAction(tr("Statistics"));
  menus_->Privileges()->menuAction()->setEnabled(privilegesEnabled_);
  menus_->Main()->installEventFilter(self);
  menus_->Privileges()->installEventFilter(self);
  menus_->Actions()->installEventFilter(self);
  // Made after Dispose (a look from a test): the participant has left, the entries do nothing.
  if (disposed_) return menus_;
  for (const char* value : {"administrator", "super_user", "user", "spectator"}) {
    connect(menus_->PrivilegeAction(value), &QAction::triggered, self,
            &UserListItemWidget::ChangePrivilege);
  }
  // The mark is set each time the submenu is about to open, so it follows a privilege that changed
  // since the last time.
  connect(menus_->Privileges(), &QMenu::aboutToShow, self,
          [self] { self->menus_->CheckPrivilege(self->Privileges()); });
  connect(menus_->Kick(), &QAction::triggered, self, &UserListItemWidget::Kick);
  // The entry fires the quality indicator's own signal, so the menu and a click on the indicator
  // both go through the one connection made in the constructor.
  connect(statisticsAction_, &QAction::triggered, qualityIndicator_,
          &NetworkQualityWidget::ClickedSignal);
  return menus_;
}

Menu* UserListItemWidget::MainMenu() const { return Menus()->Main(); }
Menu* UserListItemWidget::PrivilegesMenu() const { return Menus()->Privileges(); }
Menu* UserListItemWidget::ActionsMenu() const { return Menus()->Actions(); }
QAction* UserListItemWidget::PrivilegeAction(const std::string& privileges) const {
  return Menus()->PrivilegeAction(privileges);
}
QAction* UserListItemWidget::KickAction() const { return Menus()->Kick(); }
QAction* UserListItemWidget::StatisticsAction() const {
  // Called for its effect: it sets statisticsAction_.
  Menus();
  return statisticsAction_;
}

void UserListItemWidget::SetField(const char* key, const Json::Value& value) {
  description_[key] = value;
  ReadFields();
}

// Device pixels, rounded to the nearest: 36 at a ratio of 1.5 gives 54, at 1.1 it gives 39.6 and
// so 40.
int UserListItemWidget::AvatarPixels() const {
  return static_cast<int>(std::lround(kAvatarSize * devicePixelRatioF()));
}

QRect UserListItemWidget::AvatarRect() const {
  // Centred in its slot, as the line centres a widget of that size.
  const QRect cell = avatarSlot_->geometry();
  // A cell smaller than the avatar shrinks it. In a cell 36 wide and 50 high the offsets are 0 and
  // (50 - 36) / 2 = 7.
  const QSize size = QSize(kAvatarSize, kAvatarSize).boundedTo(cell.size());
  return QRect(cell.x() + (cell.width() - size.width()) / 2,
               cell.y() + (cell.height() - size.height()) / 2, size.width(), size.height());
}

// As a round avatar widget of 36 px shows the participant: the picture, or the initials until
// it comes.
void UserListItemWidget::ShowAvatar() {
  // Remembered for event(), which compares it after a move to another screen.
  avatarAskedPixels_ = AvatarPixels();
  avatarPicture_ = AvatarManager::Instance()->GetAvatar(
      JsonMembers(description_).QStringOf("email"), avatarAskedPixels_, Qt::transparent, false,
      QString::fromStdString(Username()));
  DrawAvatarPicture();
}

// Renders the picture already held, without asking the manager again, which is all a theme change
// needs. Only the avatar's part of the row is repainted.
void UserListItemWidget::DrawAvatarPicture() {
  avatarShown_ = DrawAvatar(avatarPicture_, AvatarLook(), QSize(kAvatarSize, kAvatarSize),
                            devicePixelRatioF(), false);
  update(AvatarRect());
}

// Takes over a whole new description; a value that is not an object leaves the row as it was. The
// fields are read before the rest because the name and the privileges below come from those
// copies.
void UserListItemWidget::SetDescription(const Json::Value& description) {
  if (!description.isObject()) return;
  description_ = description;
  ReadFields();
  nameLabel_->SetText(QString::fromStdString(Username()));
  ShowAvatar();
  SetPrivileges(QString::fromStdString(Privileges()));
  SetAudioInputState(JsonMembers(description_).QStringOf("audio_input_state"));
}

void UserListItemWidget::SetUsername(const QString& name) {
  SetField("username", name.toStdString());
  nameLabel_->SetText(name);
  ShowAvatar();
}

void UserListItemWidget::SetPrivileges(const QString& privilege) {
  SetField("privileges", privilege.toStdString());
  const QString text = PrivilegeText(privilege.toStdString());
  // A privilege without a text leaves the label as it was, while the description already holds the
  // new value.
  if (!text.isEmpty()) privilegeLabel_->setText(text);
}

void UserListItemWidget::SetInputToken(bool input_token) {
  // Stored before the picture is touched: InputTokenIndicator reads this field when it makes it.
  SetField("input_token", input_token);
  // Made the first time the participant holds the token.
  if (input_token || inputTokenIndicator_) InputTokenIndicator()->setVisible(input_token);
}

void UserListItemWidget::SetOldInputToken(bool old_input_token) {
  SetField("old_input_token", old_input_token);
}

void UserListItemWidget::SetAudioInputState(const QString& state) {
  // Kept so that RedrawIndicators can draw the same state again in the colours of a new theme.
  microphoneState_ = state;
  ShowMicrophoneState(microphoneIndicator_, state.toStdString());
}

// `visible` shows or hides the picture, `flag` chooses its icon and tooltip. presenter_ is set
// before SharingIndicator() can run, since that reads it when it makes the picture.
void UserListItemWidget::SetSharing(bool visible, bool flag) {
  const bool changed = flag != presenter_;
  presenter_ = flag;
  if (!sharingIndicator_) {
    // Made the first time the participant presents, with the flag's tooltip and picture.
    if (visible) SharingIndicator()->show();
    return;
  }
  sharingIndicator_->setVisible(visible);
  if (!changed) return;
  sharingIndicator_->setToolTip(flag ? tr("Sharing their screen")
                                     : tr("Sharing their screen, click to see it"));
  ShowSharingIcon(sharingIndicator_, presenter_);
}

void UserListItemWidget::SetPrivilegesEnabled(bool enabled) {
  privilegesEnabled_ = enabled;
  if (menus_) menus_->Privileges()->menuAction()->setEnabled(enabled);
}

// The running timer also marks that statistics are on; UpdateCandidateTypes tests it. Turning them
// off shows level 0 at once, turning them on leaves the level alone until candidate types arrive.
void UserListItemWidget::EnableNetworkQuality(bool enabled) {
  if (enabled) {
    pollingTimer_->start();
    return;
  }
  pollingTimer_->stop();
  qualityIndicator_->SetQuality(0);
}

void UserListItemWidget::UpdateCandidateTypes(const Json::Value& data) {
  // A peer whose statistics are off keeps level 0 whatever arrives late.
  if (!pollingTimer_->isActive()) return;
  // A missing type counts as "host". The first match wins: host with host gives 5, a local srflx
  // gives 4, a local relay gives 3, but a local relay with a remote prflx gives 4.
  const std::string local = JsonMembers(data).String("cand_type", "host");
  const std::string remote = JsonMembers(data).String("cand_1_type", "host");
  int level = 5;
  if (local == "srflx" || remote == "prflx") {
    level = 4;
  } else if (local == "relay") {
    level = 3;
  }
  qualityIndicator_->SetQuality(level);
}

// The newcomer mark begins to run out only when the session tab is the current one. The first such
// call clears the pending flag and starts the timer, whose end starts the fade, whose end hides
// the label; later calls change nothing. Returns whether the mark still waits to be seen.
bool UserListItemWidget::UpdateTab(const Json::Value& tabInfo) {
  if (JsonMembers(tabInfo).String("current_tab", "") == "session_tab" && newcomerPending_) {
    newcomerPending_ = false;
    EnsureFade();
    newcomerTimer_.start();
  }
  return newcomerPending_;
}

bool UserListItemWidget::ShowsMenuOnHover() const {
  // Not made yet: it is made with the property set.
  return moreButton_ ? moreButton_->property(kShowOnHover).toBool() : true;
}

void UserListItemWidget::ShowMenuAt(const QPoint& global) { Menus()->PopupTopRight(global); }

void UserListItemWidget::OpenMenu() {
  PushButton* more = MoreButton();
  // The menu's corner goes 8 pixels below the button's lower right one: (32, 40) in the button's
  // own coordinates.
  ShowMenuAt(more->mapToGlobal(QPoint(more->width(), more->height() + 8)));
}

void UserListItemWidget::HideNewcomerLabel() { newcomerLabel_->hide(); }

// Does nothing when the fade exists, and nothing after Dispose, so callers have to test fade_ and
// opacity_ afterwards.
void UserListItemWidget::EnsureFade() {
  if (fade_ || disposed_) return;
  opacity_ = new QGraphicsOpacityEffect(newcomerLabel_);
  opacity_->setOpacity(1.0);
  // Off until the fade: at full opacity it would only paint the mark through a picture of its
  // own on every repaint of the list.
  opacity_->setEnabled(false);
  // The label owns the effect from here on and deletes it when another one, or null, is set.
  newcomerLabel_->setGraphicsEffect(opacity_);
  fade_ = new QPropertyAnimation(opacity_, "opacity", this);
  fade_->setDuration(fadeMs_);
  fade_->setStartValue(1.0);
  fade_->setEndValue(0.0);
  connect(fade_, &QPropertyAnimation::finished, this, &UserListItemWidget::HideNewcomerLabel);
}

void UserListItemWidget::StartNewComerLabelAnimation() {
  EnsureFade();
  if (opacity_) opacity_->setEnabled(true);
  if (fade_) fade_->start();
}

void UserListItemWidget::NetworkQualityRequest() {
  emit OutNetworkQualityRequestSignal(QString::fromStdString(SessionToken()));
}

void UserListItemWidget::ChangePrivilege() {
  VLOG(kLogVerbose) << "UserListItemWidget: change privilege";
  // One slot serves the four privilege entries; sender() tells which was chosen. The row keeps its
  // label for now: the text changes only when SetPrivileges is called.
  const char* value = Menus()->PrivilegeOf(sender());
  if (!value) return;
  emit OutPrivilegesSignal(QString::fromStdString(SessionToken()), QString::fromLatin1(value));
  menus_->Main()->close();
}

// Asks the host, reports the kick as a statistic and then emits the signal. The row itself stays
// until its owner disposes of it.
void UserListItemWidget::Kick() {
  VLOG(kLogVerbose) << "UserListItemWidget: kick";
  if (kickBox_ && kickBox_->isVisible()) return;  // already asking
  // Made on the first kick: a box per row would cost every join a dialog few rows ever show.
  if (!kickBox_) kickBox_ = NewKickBox(this);
  kickBox_->setText(KickQuestion(QString::fromStdString(Username())));
  // exec() runs an event loop of its own, in which the row can be deleted. The pointer then turns
  // null, so it has to be tested before any member is used.
  QPointer<UserListItemWidget> self(this);
  const int answer = kickBox_->exec();
  // The participant may have left while the box was open.
  if (!self || answer != QMessageBox::Yes) return;

  const JsonMembers fields(description_);
  Json::Value data(Json::objectValue);
  // A contact is reported by email, anyone else by username, so the data holds one of the two.
  if (fields.String("connection_type", "") == "contact") {
    data["contact_email"] = fields.String("email", "");
  } else {
    data["username"] = fields.String("username", "");
  }
  data["session_token"] = SessionToken();
  data["session_id"] = PresenceState::Instance()->SessionId().toStdString();
  Json::Value statistic(Json::objectValue);
  statistic["type"] = "send_statistics";
  statistic["data"]["type"] = "peer_kicked_by_host";
  statistic["data"]["data"] = data;
  // A failed statistic is only logged; the kick still goes out.
  if (SendPipeRequest(kServicePipe, statistic, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "UserListItemWidget: peer kicked by host statistic failed.";
  }
  if (self) emit OutKickSignal(QString::fromStdString(SessionToken()));
}

// Does not delete the row at once, so it may be called while Kick is waiting in its box further up
// the stack. The flag goes first: whatever is made later stays unconnected, and no new fade is
// made.
void UserListItemWidget::Dispose() {
  disposed_ = true;
  // Cuts only what the row itself emits. The menu actions are senders of their own and are
  // disconnected one by one below, if the menus were made.
  disconnect(this, nullptr, nullptr, nullptr);
  if (menus_) {
    for (const char* value : {"administrator", "super_user", "user", "spectator"}) {
      disconnect(menus_->PrivilegeAction(value), nullptr, nullptr, nullptr);
    }
    disconnect(menus_->Kick(), nullptr, nullptr, nullptr);
    disconnect(statisticsAction_, nullptr, nullptr, nullptr);
    if (menus_->Main()->isVisible()) menus_->Main()->close();
  }
  // Ends the exec() in Kick with an answer other than Yes, so no kick follows.
  if (kickBox_ && kickBox_->isVisible()) kickBox_->reject();
  newcomerTimer_.stop();
  // The animation drives the effect, so it is stopped and deleted before the effect goes.
  if (fade_) {
    fade_->stop();
    delete fade_;
    fade_ = nullptr;
  }
  if (opacity_) {
    newcomerLabel_->setGraphicsEffect(nullptr);  // deletes the effect
    opacity_ = nullptr;
  }
  deleteLater();
}

// Asks for the cursor's position instead of taking it from an event, because it also runs when the
// menu hides, and that event says nothing about the mouse.
void UserListItemWidget::UpdateMoreVisibility() {
  // A row not on screen cannot be under the mouse, whatever its coordinates say.
  const bool inside = isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
  const bool shown = inside && ShowsMenuOnHover();
  // Made the first time the pointer comes over the row.
  if (shown || moreButton_) MoreButton()->setVisible(shown);
}

bool UserListItemWidget::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == sharingIndicator_ && type == QEvent::MouseButtonRelease) {
    emit OutShowScreenSignal(QString::fromStdString(SessionToken()));
    // The release is used up here and does not reach the label.
    return true;
  }
  if (watched == this && type == QEvent::Enter) UpdateMoreVisibility();
  // With the menu open the pointer leaves the row for the menu, and the button stays. Once the
  // menu hides, UpdateMoreVisibility decides by where the pointer is then.
  const bool menuShown = menus_ && menus_->Main()->isVisible();
  if (watched == this && type == QEvent::Leave && !menuShown && moreButton_) moreButton_->hide();
  if (menus_ && watched == menus_->Main() && type == QEvent::Hide) UpdateMoreVisibility();
  return ThemedWidget::eventFilter(watched, event);
}

// The icons are drawn in theme colours, so they have to be made again when the theme changes.
// Pictures not made yet are skipped: they take the colours of the moment they are made.
void UserListItemWidget::RedrawIndicators() {
  if (inputTokenIndicator_) {
    inputTokenIndicator_->setPixmap(IndicatorPixmap(QStringLiteral(":/control/cursor"), Accent));
  }
  ShowMicrophoneState(microphoneIndicator_, microphoneState_.toStdString());
  if (sharingIndicator_) ShowSharingIcon(sharingIndicator_, presenter_);
}

bool UserListItemWidget::event(QEvent* event) {
  // The avatar follows the pixel ratio: Qt 6.6 names its change (222); before it, a move to
  // another screen is the only notice, and the new pixel size tells whether the ratio changed.
  if (event->type() == static_cast<QEvent::Type>(222) ||
      (event->type() == QEvent::ScreenChangeInternal && AvatarPixels() != avatarAskedPixels_)) {
    ShowAvatar();
  }
  // The list keeps the widest row's widths; it measures again only a row that says it changed.
  switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::StyleChange:
    case QEvent::FontChange:
      // A row outside a UserListWidget has nobody to tell; the cast then gives null.
      if (auto* list = qobject_cast<UserListWidget*>(parentWidget())) list->RowHintsMayChange(this);
      break;
    default:
      break;
  }
  return ThemedWidget::event(event);
}

void UserListItemWidget::paintEvent(QPaintEvent*) {
  // What Qt draws for a styled background, which it leaves to an opaque widget itself, and the
  // avatar over it.
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
  QPixmap unused;
  PaintAvatar(painter, this, AvatarRect(), avatarShown_, false, &unused);
}

void UserListItemWidget::ApplyTheme() {
  // In the list, the list's sheet.
  if (!qobject_cast<const UserListWidget*>(parentWidget())) {
    const QString sheet = RowsStyleSheet();
    // Setting a sheet makes Qt style the row and its children again, so an equal one is not set
    // twice.
    if (styleSheet() != sheet) setStyleSheet(sheet);
  }
  nameLabel_->SetColor(QColor(ColorManager::Instance()->Color(TextPrimary)));
  if (moreButton_) {
    moreButton_->SetButtonIcon(
        TintableIcon(QStringLiteral(":/calls/more"), {16, 16}).ToThemedIcon(Icon));
  }
  RedrawIndicators();
  DrawAvatarPicture();
}
