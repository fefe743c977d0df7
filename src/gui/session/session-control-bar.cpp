/*
 * Builds the strip of session controls from small widgets, shows the state handed to its setters
 * and passes user actions on as signals of its own. The constructor relies on a fixed order: the
 * style sheet, then the children inside their groups, then the layouts that place them, then the
 * connections. State that depends on two conditions is kept in flags: the title needs both
 * branding and title visibility, and the waiting indicator is shown outside a session. Colours are
 * written as tokens and resolved again in ApplyTheme, which also runs when the background choice
 * changes.
 */
#include "gui/session/session-control-bar.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QToolTip>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/session/camera-preview-panel.h"
#include "gui/session/device-split-button.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/bar-helpers.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitSessionBarResources() { Q_INIT_RESOURCE(session_calls); }

namespace {

constexpr int kOneRowHeight = 48;
constexpr int kRowSideMargin = 20;
// Serves in both directions: between the items of a row, and in the main layout between the two
// rows.
constexpr int kRowSpacing = 8;
// Used inside each group and the leading layout, and for the two spacings that SetShareWidget puts
// around its widget.
constexpr int kGroupSpacing = 4;

}  // namespace

SessionBarWaitingWidget::SessionBarWaitingWidget(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->setAlignment(Qt::AlignLeft);
  spinner_ = new SpinnerWidget(this);
  spinner_->setFixedSize(16, 16);
  label_ = new QLabel(tr("Waiting..."), this);
  label_->setFont(FontManager::RegularFont(14));
  layout->addWidget(spinner_, 0, Qt::AlignVCenter);
  layout->addWidget(label_);
}

void SessionBarWaitingWidget::SetText(const QString& text) {
  label_->setText(text);
  label_->setVisible(!text.isEmpty());
}

// show() and hide() both go through this virtual method, so a plain hide() on the widget stops the
// spinner as well. The spinner is not started in the constructor; the first setVisible(true) does
// it.
void SessionBarWaitingWidget::setVisible(bool visible) {
  if (visible) {
    spinner_->Start();
  } else {
    spinner_->Stop();
  }
  QWidget::setVisible(visible);
}

SessionControlBar::SessionControlBar(QWidget* parent, bool surface_background)
    : ThemedWidget(parent), surfaceBackground_(surface_background) {
  VLOG(kLogVerbose) << "SessionControlBar: create";
  // Registers the compiled-in resources before BuildChildren hands ":/calls/..." paths to the
  // device buttons.
  InitSessionBarResources();
  // The bar's sheet comes before its children: set above children that have sheets of their
  // own, it would restyle each of their subtrees.
  setStyleSheet(OwnStyleSheet());
  // BuildLayout places the widgets and fills the group layouts made here, and ConnectDevices needs
  // both device buttons and the preview panel, so these three calls cannot be swapped.
  BuildChildren();
  BuildLayout();
  ConnectDevices();
  // The bar starts as a single row that keeps its natural width; SetInSession later switches the
  // expanding mode through SetExpanding.
  setFixedHeight(kOneRowHeight);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

SessionControlBar::~SessionControlBar() { VLOG(kLogVerbose) << "SessionControlBar: destroy"; }

// The button is created directly in its group and gets no icon here; ApplyTheme sets the icons. An
// empty tool tip sets none, as for the view toggle, whose text depends on the current view.
PushButton* SessionControlBar::MakeControlButton(const QString& tool_tip, QWidget* group) {
  auto* button = new PushButton(PushButton::Plain, group);
  button->setFixedSize(34, 28);
  button->setCursor(Qt::PointingHandCursor);
  if (!tool_tip.isEmpty()) button->setToolTip(tool_tip);
  return button;
}

void SessionControlBar::BuildChildren() {
  productAvatar_ = new AvatarWidget(QSize(32, 32), false, this);
  productAvatar_->SetName(QStringLiteral("VELNOR"), Qt::transparent, false);
  // Lets eventFilter answer the mark's tool tip event with the full session title.
  productAvatar_->installEventFilter(this);

  titleLabel_ = new ElidedLabel(this);
  titleLabel_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  titleLabel_->setFont(FontManager::RegularFont(14));
  titleLabel_->setFixedHeight(16);
  // The title may shrink to nothing in a tight row and never grows past 120 px; longer text is
  // elided.
  titleLabel_->setMinimumWidth(0);
  titleLabel_->setMaximumWidth(120);
  titleLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  waitingWidget_ = new SessionBarWaitingWidget(this);
  waitingWidget_->setFont(FontManager::RegularFont(14));
  waitingWidget_->setMinimumWidth(0);
  waitingWidget_->setMaximumWidth(120);
  waitingWidget_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
  waitingWidget_->hide();

  // The controls are made inside their groups: moved into one, a control with a sheet of its
  // own would be restyled.
  deviceGroup_ = MakeGroup(&deviceLayout_);
  // This class puts nothing into the share group. Derived bars reach it through ShareGroup() and
  // ShareLayout().
  shareGroup_ = MakeGroup(&shareLayout_);
  rightGroup_ = MakeGroup(&rightLayout_);
  micButton_ = new DeviceSplitButton(QStringLiteral(":/calls/mic_on"),
                                     QStringLiteral(":/calls/mic_off"), deviceGroup_);
  // The first tool tips of both device buttons are the ones SetMicMuted(true) and
  // SetCameraMuted(true) would set, so the bar reads as muted until it is told otherwise.
  micButton_->SetPrimaryToolTip(tr("Unmute audio"));
  micButton_->SetCaretToolTip(tr("Select an audio device or change audio processing options"));
  camButton_ = new DeviceSplitButton(QStringLiteral(":/calls/camera_on"),
                                     QStringLiteral(":/calls/camera_off"), deviceGroup_);
  camButton_->SetPrimaryToolTip(tr("Enable video"));
  camButton_->SetCaretToolTip(tr("Select a camera"));
  // Made without a parent and handed to the camera button's menu. The bar keeps the pointer and
  // goes on calling the panel from its setters and from the device handler, so the panel must not
  // be deleted before the bar is done with it.
  previewPanel_ = new CameraPreviewPanel();
  camButton_->SetMenuWidget(tr("Preview"), previewPanel_);

  viewToggleButton_ = MakeControlButton(QString(), rightGroup_);
  viewToggleButton_->hide();
  hubButton_ = MakeControlButton(tr("Show session hub"), rightGroup_);
  // The badge is a child of the hub button and no layout manages it, hence the fixed position
  // inside the 34 x 28 button.
  hubBadge_ = new NotificationBadgeWidget(hubButton_);
  hubBadge_->move(23, 5);
  chatAction_ = new QAction(tr("Show chat"), this);
  chatAction_->setFont(FontManager::RegularFont(14));
  // Offered in a session only: SetInSession switches it together with the expanding mode.
  chatAction_->setVisible(false);
  moreButton_ = MakeControlButton(tr("More"), rightGroup_);
  shareCountBadge_ = new QLabel(moreButton_);
  // The badge covers a corner of "More"; without this attribute a click on it would not reach the
  // button.
  shareCountBadge_->setAttribute(Qt::WA_TransparentForMouseEvents);
  shareCountBadge_->setAlignment(Qt::AlignCenter);
  // With the sheet's corner radius of 6 px, a height and minimum width of 12 px make the smallest
  // badge a circle; wider numbers stretch it into a pill.
  shareCountBadge_->setFixedHeight(12);
  shareCountBadge_->setMinimumWidth(12);
  QFont badgeFont = FontManager::BoldFont(14);
  badgeFont.setPixelSize(9);
  shareCountBadge_->setFont(badgeFont);
  shareCountBadge_->hide();
  // The badge needs a sheet of its own, because the bar's QLabel rule would give it a transparent
  // background.
  UpdateShareBadgeStyle();
  endButton_ = new PushButton(tr("End"), PushButton::Critical, rightGroup_);
  endButton_->setFixedSize(64, 28);
  endButton_->setCursor(Qt::PointingHandCursor);
}

// Returns an empty group and stores its layout through `layout`; the group owns that layout. The
// fixed horizontal policy keeps a group at the width of its contents, which leaves spare room to
// the stretch in the row.
QWidget* SessionControlBar::MakeGroup(QHBoxLayout** layout) {
  auto* group = new QWidget(this);
  *layout = new QHBoxLayout(group);
  (*layout)->setContentsMargins(0, 0, 0, 0);
  (*layout)->setSpacing(kGroupSpacing);
  group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  return group;
}

void SessionControlBar::BuildLayout() {
  // Has no parent yet; the first row takes it over in addLayout below.
  leadingLayout_ = new QHBoxLayout();
  leadingLayout_->setContentsMargins(0, 0, 0, 0);
  leadingLayout_->setSpacing(kGroupSpacing);
  leadingLayout_->addWidget(productAvatar_);
  leadingLayout_->addWidget(titleLabel_);
  leadingLayout_->addWidget(waitingWidget_, 0, Qt::AlignLeft);

  deviceLayout_->addWidget(micButton_);
  deviceLayout_->addWidget(camButton_);
  rightLayout_->addWidget(viewToggleButton_);
  rightLayout_->addWidget(hubButton_);
  rightLayout_->addWidget(moreButton_);
  // "End" must stay the last item: SetShareWidget finds its place by counting back from the end of
  // this layout.
  rightLayout_->addWidget(endButton_);

  firstRow_ = new QHBoxLayout();
  firstRow_->setContentsMargins(kRowSideMargin, 0, kRowSideMargin, 0);
  firstRow_->setSpacing(kRowSpacing);
  firstRow_->addLayout(leadingLayout_);
  // Takes up the spare width, so the branding stays at the left and the groups at the right.
  firstRow_->addStretch();
  firstRow_->addWidget(deviceGroup_);
  firstRow_->addWidget(shareGroup_);
  firstRow_->addWidget(rightGroup_);
  // Stays empty here: all three groups start on the first row.
  secondRow_ = new QHBoxLayout();
  secondRow_->setContentsMargins(kRowSideMargin, 0, kRowSideMargin, 0);
  secondRow_->setSpacing(kRowSpacing);

  mainLayout_ = new QVBoxLayout(this);
  mainLayout_->setContentsMargins(0, 0, 0, 0);
  mainLayout_->setSpacing(kRowSpacing);
  mainLayout_->addLayout(firstRow_);
  mainLayout_->addLayout(secondRow_);
}

// Most connections pass a child's signal straight on. Lambdas stand where something has to be
// dropped, filtered or done first.
void SessionControlBar::ConnectDevices() {
  connect(micButton_, &DeviceSplitButton::ToggleClickedSignal, this,
          &SessionControlBar::MicToggledSignal);
  connect(micButton_, &DeviceSplitButton::MenuAboutToOpenSignal, this,
          &SessionControlBar::MicMenuAboutToOpenSignal);
  // One signal serves both audio lists; the section id, "mic" or "speaker", tells the receiver
  // which one was used.
  connect(micButton_, &DeviceSplitButton::DeviceSelectedSignal, this,
          &SessionControlBar::AudioDeviceSelectedSignal);
  // Both toggle sections leave through one signal, told apart by the option id alone: ticking hold
  // music emits ("hold_music_enabled", true). A toggle from another section is ignored, so a new
  // section has to be added to this test.
  connect(micButton_, &DeviceSplitButton::ToggleSelectedSignal, this,
          [this](const QString& section_id, const QString& toggle_id, bool checked) {
            if (section_id == QLatin1String("audio_processing") ||
                section_id == QLatin1String("hold_music")) {
              emit AudioProcessingToggledSignal(toggle_id, checked);
            }
          });
  connect(camButton_, &DeviceSplitButton::ToggleClickedSignal, this,
          &SessionControlBar::CamToggledSignal);
  connect(camButton_, &DeviceSplitButton::MenuAboutToOpenSignal, this,
          &SessionControlBar::CamMenuAboutToOpenSignal);
  // The section id is dropped because the camera menu has a single device section.
  connect(camButton_, &DeviceSplitButton::DeviceSelectedSignal, this,
          [this](const QString& /*section_id*/, const QString& guid, const QString& name) {
            // The preview follows the choice before the controller hears of it.
            previewPanel_->SetCameraDevice(guid);
            emit VideoDeviceSelectedSignal(guid, name);
          });
  connect(previewPanel_, &CameraPreviewPanel::BackgroundSelectedSignal, this,
          &SessionControlBar::CamBackgroundSelectedSignal);
  connect(previewPanel_, &CameraPreviewPanel::ChooseImageSignal, this,
          &SessionControlBar::CamChooseImageSignal);
}

void SessionControlBar::SetMicrophoneDevices(const DeviceList& devices,
                                             const QString& current_guid) {
  micButton_->SetDeviceSection(QStringLiteral("mic"), tr("Microphone"), devices, current_guid);
}

void SessionControlBar::SetSpeakerDevices(const DeviceList& devices, const QString& current_guid) {
  micButton_->SetDeviceSection(QStringLiteral("speaker"), tr("Speaker"), devices, current_guid);
}

// The option ids given here are the ones that come back in AudioProcessingToggledSignal, so the
// receiver must compare against the same strings.
void SessionControlBar::SetAudioProcessingOptions(bool agc, bool dfn) {
  micButton_->SetToggleSection(
      QStringLiteral("audio_processing"), tr("Audio processing"),
      {{QStringLiteral("agc_enabled"), tr("Keep my voice level steady"), agc},
       {QStringLiteral("dfn_enabled"), tr("Remove background noise"), dfn}});
}

void SessionControlBar::SetHoldMusicOption(bool enabled) {
  micButton_->SetToggleSection(
      QStringLiteral("hold_music"), tr("Hold music"),
      {{QStringLiteral("hold_music_enabled"), tr("Play while I wait alone"), enabled}});
}

void SessionControlBar::SetCameraDevices(const DeviceList& devices, const QString& current_guid) {
  camButton_->SetDeviceSection(QStringLiteral("camera"), tr("Camera"), devices, current_guid);
  // The preview is pointed at the current camera as well, as it is when the user picks one from
  // the menu.
  previewPanel_->SetCameraDevice(current_guid);
}

void SessionControlBar::SetCameraBackground(const QString& current, const QString& custom) {
  previewPanel_->SetCurrentBackground(current);
  previewPanel_->SetCustomBackground(custom);
}

void SessionControlBar::SetMicMuted(bool muted) {
  micButton_->SetMuted(muted);
  // The tool tip names what a click will do, not the present state: a muted microphone offers
  // "Unmute audio".
  micButton_->SetPrimaryToolTip(muted ? tr("Unmute audio") : tr("Mute audio"));
}

void SessionControlBar::SetCameraMuted(bool muted) {
  camButton_->SetMuted(muted);
  camButton_->SetPrimaryToolTip(muted ? tr("Enable video") : tr("Disable video"));
}

void SessionControlBar::SetChatOpen(bool open) {
  chatAction_->setText(open ? tr("Hide chat") : tr("Show chat"));
}

void SessionControlBar::SetSessionHubShown(bool shown) {
  hubButton_->setToolTip(shown ? tr("Hide session hub") : tr("Show session hub"));
}

// Tool tip and icon show the view a click leads to, so the speaker view shows the grid icon. The
// state is stored even while the button is hidden, because ApplyTheme picks the icon from it
// again.
void SessionControlBar::SetViewToggleState(bool available, bool speaker_view) {
  speakerView_ = speaker_view;
  viewToggleButton_->setVisible(available);
  viewToggleButton_->setToolTip(speaker_view ? tr("Grid view") : tr("Speaker view"));
  SetPushButtonIcon(viewToggleButton_, speaker_view ? QStringLiteral(":/calls/view_grid")
                                                    : QStringLiteral(":/calls/view_speaker"));
}

// Zero or less hides the badge and leaves its content alone, one shows a small screen picture, and
// from two up the number itself is shown.
void SessionControlBar::SetShareCount(int count) {
  shareCountBadge_->setVisible(count > 0);
  if (count <= 0) return;
  if (count == 1) {
    // Drawn for the button's pixel ratio to stay sharp: at a ratio of 2 the 8 x 8 picture holds 16
    // x 16 pixels.
    const double ratio = moreButton_->devicePixelRatioF();
    QPixmap picture = TintableIcon(QStringLiteral(":/share/screen"), QSize(8, 8))
                          .ToIcon(Qt::white)
                          .pixmap(QSize(8, 8), ratio);
    // The text is cleared before the picture is set. QLabel keeps one kind of content, so a
    // setText after setPixmap would drop the picture; the other branch uses the reverse order for
    // the same reason.
    shareCountBadge_->setText(QString());
    shareCountBadge_->setPixmap(picture);
  } else {
    shareCountBadge_->setPixmap(QPixmap());
    shareCountBadge_->setText(QString::number(count));
  }
  PlaceShareBadge();
}

void SessionControlBar::PlaceShareBadge() {
  // Sized first, because the position is counted back from the badge's own width and height. In
  // the 34 x 28 button a 12 x 12 badge lands at (20, 14), 2 px from the right and bottom edges.
  shareCountBadge_->adjustSize();
  shareCountBadge_->move(moreButton_->width() - shareCountBadge_->width() - 2,
                         moreButton_->height() - shareCountBadge_->height() - 2);
}

void SessionControlBar::SetWaitingText(bool show, const QString& text) {
  if (!show) {
    waitingWidget_->hide();
    return;
  }
  waitingWidget_->SetText(text);
  // During a session the text is taken over but the widget stays hidden.
  waitingWidget_->setVisible(!inSession_);
}

void SessionControlBar::SetInSession(bool in_session) {
  inSession_ = in_session;
  SetExpanding(in_session);
  chatAction_->setVisible(in_session);
  // Leaving a session does not bring the indicator back; that takes another SetWaitingText call.
  if (in_session) waitingWidget_->hide();
}

void SessionControlBar::SetBrandingVisible(bool visible) {
  brandingVisible_ = visible;
  productAvatar_->setVisible(visible);
  // Both flags are remembered, so SetBrandingVisible and SetTitleVisible give the same result in
  // either order.
  titleLabel_->setVisible(visible && titleVisible_);
}

void SessionControlBar::SetTitleVisible(bool visible) {
  titleVisible_ = visible;
  titleLabel_->setVisible(brandingVisible_ && visible);
}

void SessionControlBar::SetSurfaceBackground(bool surface) {
  if (surface == surfaceBackground_) return;
  surfaceBackground_ = surface;
  ApplyTheme();
}

// The bar holds a plain pointer to the widget, so a placed widget must be taken out with
// SetShareWidget(nullptr) before its owner deletes it.
void SessionControlBar::SetShareWidget(QWidget* widget) {
  if (widget == shareWidget_) return;
  if (shareWidget_) {
    const int index = rightLayout_->indexOf(shareWidget_);
    // takeAt hands the spacing items over, hence the deletes. The one behind the widget goes
    // first, since taking the one in front would shift the indexes. A widget no longer in the
    // layout has index -1 and no spacings are taken.
    if (index > 0) {
      delete rightLayout_->takeAt(index + 1);
      delete rightLayout_->takeAt(index - 1);
    }
    rightLayout_->removeWidget(shareWidget_);
    shareWidget_->setParent(nullptr);
  }
  shareWidget_ = widget;
  if (!widget) return;
  // With the four standard buttons n is 4: a spacing goes to index 3 and pushes "End" to 4, the
  // widget goes to 4 and the second spacing to 5, which leaves "End" last at 6.
  const int n = rightLayout_->count();
  rightLayout_->insertSpacing(n - 1, kGroupSpacing);
  rightLayout_->insertWidget(n, widget);
  rightLayout_->insertSpacing(n + 1, kGroupSpacing);
}

void SessionControlBar::UpdateShareBadgeStyle() {
  shareCountBadge_->setStyleSheet(ColorManager::Instance()->ResolveTokens(QStringLiteral(
      "QLabel { color:#ffffff; background-color:@accent; border-radius:6px; padding:0px 3px; }")));
}

QString SessionControlBar::OwnStyleSheet() const {
  // ".QWidget" matches plain QWidget objects such as the groups, not subclasses. The background
  // token is filled in before ResolveTokens runs, so "@surface" is resolved with the others.
  const QString sheet =
      QStringLiteral(
          "SessionControlBar { background-color:%1; } .QWidget { background-color:transparent; } "
          "QLabel { color:@textPrimary; background-color:transparent; }")
          .arg(surfaceBackground_ ? QStringLiteral("@surface") : QStringLiteral("transparent"));
  return ColorManager::Instance()->ResolveTokens(sheet);
}

void SessionControlBar::ApplyTheme() {
  // The same sheet again would only restyle the whole bar once more.
  const QString sheet = OwnStyleSheet();
  if (sheet != styleSheet()) setStyleSheet(sheet);
  UpdateShareBadgeStyle();
  // BuildChildren gives these buttons no icon; they are set here, again on each theme change.
  SetPushButtonIcon(moreButton_, QStringLiteral(":/calls/more"));
  SetPushButtonIcon(hubButton_, QStringLiteral(":/chat/chat_bubble"));
  SetPushButtonIcon(viewToggleButton_, speakerView_ ? QStringLiteral(":/calls/view_grid")
                                                    : QStringLiteral(":/calls/view_speaker"));
}

bool SessionControlBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == productAvatar_ && event->type() == QEvent::ToolTip &&
      !titleLabel_->text().isEmpty()) {
    // The title is elided in its label: the mark shows it whole.
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), titleLabel_->text(),
                       productAvatar_);
    // Consumes the event so that the mark does not handle it too. With an empty title the event
    // takes its normal way.
    return true;
  }
  return ThemedWidget::eventFilter(watched, event);
}
