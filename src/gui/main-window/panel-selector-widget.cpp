/*
 * Shows a session's sharing, duration and recording state in a strip whose widgets are made only
 * on demand, together with a link to the tab that is not on screen. State setters record what they
 * are told in members and touch the widgets only if these exist; Build() later replays those
 * members, so messages may arrive before the first show. UpdateForCallState() decides whether the
 * strip is visible, what its middle holds and which tab comes forward. Clicks leave as signals:
 * the links ask for a tab, the recording pill asks for a stop.
 */
#include "gui/main-window/panel-selector-widget.h"

#include <initializer_list>

#include <QByteArray>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/presence-state.h"
#include "gui/session/share-menu.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/tintable-icon.h"
#include "gui/toolkit/utils.h"

namespace {

constexpr int kHeight = 48;
constexpr int kSideBoxWidth = 140;
constexpr int kPillHeight = 24;
// With a palette icon 16 wide, the pill's parts add up to 8 + 16 + 4 + 104 + 8 = 140, the width of
// a side box.
constexpr int kTitleMaxWidth = 104;
constexpr int kWindowIconWidth = 18;

const QString kZeroDuration = QStringLiteral("00:00");

// Covers both variants of an unavailable server during a call. UpdateForCallState() asks this
// before it looks for a host, so either variant hides the strip even while the call state is Host.
bool IsServerUnavailable(const QString& availability) {
  return availability == "server_not_available_and_in_call_state_native_client" ||
         availability == "server_not_available_and_in_call_state_host";
}

// "<object>"/"short_title" as text; empty when either is missing.
QString ShortTitle(const Json::Value& state, const char* object) {
  return JsonMembers(JsonMembers(state).Object(object)).QStringOf("short_title");
}

// The fixed-width boxes at both ends, so that the middle stays centred.
QWidget* SideBox(std::initializer_list<QWidget*> children, Qt::Alignment alignment) {
  // The box has no parent until Build() puts it into the strip's row; adding the children to its
  // layout makes the box their parent.
  auto* box = new QWidget;
  box->setFixedWidth(kSideBoxWidth);
  auto* row = new QHBoxLayout(box);
  row->setAlignment(alignment);
  row->setContentsMargins(0, 0, 0, 0);
  for (QWidget* child : children) row->addWidget(child, 0, alignment);
  return box;
}

}  // namespace

PanelSelectorWidget::PanelSelectorWidget(QWidget* parent) : LazyThemedWidget(parent) {
  VLOG(kLogVerbose) << "PanelSelectorWidget: create";
  setFixedHeight(kHeight);
  setContentsMargins(0, 0, 0, 0);
}

PanelSelectorWidget::~PanelSelectorWidget() {
  VLOG(kLogVerbose) << "PanelSelectorWidget: destroy";
}

// Needs the three Build...Box() helpers to have run before the connections and the replay below,
// because they create the widgets used there.
void PanelSelectorWidget::Build() {
  BuildRecordingBox();
  middleStack_ = new QStackedWidget;
  middleStack_->addWidget(recordingBox_);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addSpacing(20);
  row->addWidget(BuildLeftBox());
  row->addStretch();
  row->addWidget(middleStack_);
  row->addStretch();
  row->addWidget(BuildRightBox());
  row->addSpacing(20);

  connect(contactsLink_, &LinkWidget::Clicked, this,
          &PanelSelectorWidget::ContactsPushButtonClicked);
  connect(sessionLink_, &LinkWidget::Clicked, this,
          &PanelSelectorWidget::SessionPushButtonClicked);

  // What the calls made so far have set.
  if (!middleShown_) middleStack_->hide();
  // Only departures from the freshly built look need replaying: the middle and the share pill
  // start visible, while LinkBox() leaves both link boxes hidden. The duration needs no line here,
  // since the time label is created with duration_.
  if (!sharePillShown_) sharePill_->hide();
  if (contactsOffered_) contactsBox_->show();
  if (sessionOffered_) sessionBox_->show();
  if (hasShareTitle_) shareTitle_->SetText(shareTitleText_);
  if (!shareIconPixmap_.isNull()) shareIcon_->setPixmap(shareIconPixmap_);
  // Tests whether a state was ever told, not whether a recording runs: a stored false passes too,
  // and ShowRecording() then reads the value.
  if (recording_) ShowRecording();
  ApplyStyles();
}

QWidget* PanelSelectorWidget::BuildLeftBox() {
  sharePill_ = new QWidget;
  sharePill_->setFixedHeight(kPillHeight);
  auto* pillRow = new QHBoxLayout(sharePill_);
  pillRow->setAlignment(Qt::AlignLeft);
  pillRow->setContentsMargins(8, 0, 8, 0);
  pillRow->setSpacing(4);
  shareIcon_ = new QLabel;
  shareTitle_ = new ElidedLabel;
  // A window's title is another program's text: never markup.
  shareTitle_->setTextFormat(Qt::PlainText);
  shareTitle_->setFont(FontManager::RegularFont(12));
  shareTitle_->setMaximumWidth(kTitleMaxWidth);
  pillRow->addWidget(shareIcon_);
  pillRow->addWidget(shareTitle_);

  return SideBox({sharePill_}, Qt::AlignLeft);
}

void PanelSelectorWidget::BuildRecordingBox() {
  recordingPill_ = new QWidget;
  recordingPill_->setFixedHeight(kPillHeight);
  recordingPill_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // These two properties are the pill's state: eventFilter() writes the first, ShowRecording() the
  // second, and SetSessionDuration() reads both to decide whether the label may change.
  recordingPill_->setProperty("event_type", "none");
  recordingPill_->setProperty("recording_state", "stopped");
  auto* pillRow = new QHBoxLayout(recordingPill_);
  pillRow->setAlignment(Qt::AlignLeft);
  pillRow->setContentsMargins(10, 0, 10, 0);
  pillRow->setSpacing(0);
  recordingDot_ = new RedDotLabel(8);
  recordingDot_->setFixedSize(14, 8);
  recordingDot_->hide();
  timeLabel_ = new QLabel(duration_);
  timeLabel_->setFont(FontManager::RegularFont(12));
  timeLabel_->setAlignment(Qt::AlignCenter);
  pillRow->addWidget(recordingDot_, 0, Qt::AlignVCenter);
  pillRow->addWidget(timeLabel_, 0, Qt::AlignVCenter);

  recordingBox_ = new QWidget;
  recordingBox_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  auto* column = new QVBoxLayout(recordingBox_);
  column->setAlignment(Qt::AlignTop);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addStretch();
  column->addWidget(recordingPill_);
  column->addStretch();
}

// Hides the box rather than the link, so that OfferTab() switches a link and its badge together
// and a hidden pair takes no room in the right box.
QWidget* PanelSelectorWidget::LinkBox(LinkWidget* link, NotificationBadgeWidget* badge) {
  link->setFont(FontManager::RegularFont(12));
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  row->addWidget(badge, 0, Qt::AlignVCenter);
  row->addWidget(link, 0, Qt::AlignVCenter);
  box->hide();
  return box;
}

QWidget* PanelSelectorWidget::BuildRightBox() {
  contactsLink_ = new LinkWidget;
  contactsLink_->SetLink(tr("Contacts"), true);
  contactsBadge_ = new NotificationBadgeWidget;
  contactsBox_ = LinkBox(contactsLink_, contactsBadge_);
  sessionLink_ = new LinkWidget;
  sessionLink_->SetLink(tr("Session"), true);
  sessionBadge_ = new NotificationBadgeWidget;
  sessionBox_ = LinkBox(sessionLink_, sessionBadge_);

  return SideBox({contactsBox_, sessionBox_}, Qt::AlignRight);
}

// Serves the link's click and also the state handlers that bring the contacts tab forward, so both
// take the same path.
void PanelSelectorWidget::ContactsPushButtonClicked() { ShowContactTab(); }

void PanelSelectorWidget::SessionPushButtonClicked() { ShowSessionTab(); }

// The argument names the tab whose link is offered, which is the one not on screen.
// ShowSessionTab() passes true: the contacts box appears and the session box goes. Until the first
// call neither link is offered.
void PanelSelectorWidget::OfferTab(bool contacts) {
  contactsOffered_ = contacts;
  sessionOffered_ = !contacts;
  if (!IsBuilt()) return;
  contactsBox_->setVisible(contacts);
  sessionBox_->setVisible(!contacts);
}

void PanelSelectorWidget::ShowContactTab() {
  OfferTab(false);
  emit ShowContactTabWidgetSignal();
}

void PanelSelectorWidget::ShowSessionTab() {
  OfferTab(true);
  emit ShowSessionTabWidgetSignal();
}

// A badge joins the blinking badges' shared timer and phase at once, so showing one builds the
// strip; one never shown needs no hiding.
void PanelSelectorWidget::ShowContactsBadge(bool blinking) {
  EnsureBuilt();
  blinking ? contactsBadge_->StartBlinking() : contactsBadge_->ShowSteady();
}

void PanelSelectorWidget::HideContactsBadge() {
  if (IsBuilt()) contactsBadge_->StopBlinking();
}

void PanelSelectorWidget::ShowSessionBadge(bool blinking) {
  EnsureBuilt();
  blinking ? sessionBadge_->StartBlinking() : sessionBadge_->ShowSteady();
}

void PanelSelectorWidget::HideSessionBadge() {
  if (IsBuilt()) sessionBadge_->StopBlinking();
}

void PanelSelectorWidget::SetSessionDuration(const Json::Value& data) {
  // Stored even when the label is not updated, so that the Leave event can put back the newest
  // time. If "00:41" arrives while the pill says "Stop", the label stays as it is and shows
  // "00:41" once the pointer leaves.
  duration_ = JsonMembers(data).QStringOf("duration");
  if (!IsBuilt()) return;
  // While the pointer rests on a recording pill, the pill keeps offering "Stop".
  const bool offeringStop = recordingPill_->property("recording_state").toString() == "started" &&
                            recordingPill_->property("event_type").toString() == "enter";
  if (!offeringStop) timeLabel_->setText(duration_);
}

void PanelSelectorWidget::SetServerAvailability(const QString& state) {
  // Only the native client's variant leaves the session view; the host's variant keeps the strip
  // on screen, and other values change nothing.
  if (state == "server_not_available_and_in_call_state_native_client") {
    hide();
    ContactsPushButtonClicked();
  } else if (state == "server_not_available_and_in_call_state_host") {
    show();
  }
}

void PanelSelectorWidget::ResetDuration() {
  // The member is reset as well as the label, so a strip built later, or a pointer leaving the
  // pill, does not bring back the previous session's time.
  duration_ = kZeroDuration;
  if (IsBuilt()) timeLabel_->setText(kZeroDuration);
}

void PanelSelectorWidget::ShowMiddle(bool shown) {
  middleShown_ = shown;
  if (IsBuilt()) middleStack_->setVisible(shown);
}

void PanelSelectorWidget::ShowSharePill(bool shown) {
  sharePillShown_ = shown;
  if (IsBuilt()) sharePill_->setVisible(shown);
}

// Values other than 1 and 2 take the last branch, where the server's availability and the call
// state decide. Mode 2 only hides the strip and leaves its contents and the current tab alone.
void PanelSelectorWidget::UpdateForCallState(int mode) {
  if (mode == 2) {
    hide();
    return;
  }
  if (mode == 1) {
    // Must come before the direct uses of middleStack_ below, which is null until the strip is
    // built.
    EnsureBuilt();
    // This widget is shared through Utils and may be null; the middle then keeps its page and
    // visibility.
    QWidget* compact = Utils::Instance()->ViewerDurationWidget;
    if (compact) {
      // A later viewer session finds the widget already in the stack and must not add it again.
      if (middleStack_->indexOf(compact) < 0) middleStack_->addWidget(compact);
      compact->show();
      middleStack_->setCurrentWidget(compact);
      ShowMiddle(true);
    }
    ShowSharePill(false);
    ResetDuration();
    show();
    ContactsPushButtonClicked();
    return;
  }
  PresenceState* presence = PresenceState::Instance();
  if (IsServerUnavailable(presence->ServerAvailability())) {
    hide();
    ContactsPushButtonClicked();
  } else if (presence->CallState() == PresenceState::Host) {
    EnsureBuilt();
    ResetDuration();
    // An earlier viewer session may have left the compact widget as the current page.
    middleStack_->setCurrentWidget(recordingBox_);
    ShowMiddle(true);
    ShowSharePill(true);
    show();
    SessionPushButtonClicked();
  } else {
    // No EnsureBuilt() here: these helpers only record their values while the strip is unbuilt, so
    // being outside a session does not force its contents into existence.
    ShowMiddle(false);
    ShowSharePill(false);
    ResetDuration();
    hide();
    ContactsPushButtonClicked();
  }
}

void PanelSelectorWidget::InCurrentSharingState(const Json::Value& current_state) {
  // Kept so that ApplyTheme() can run this method again with new colours; the argument is then
  // this very member and the assignment changes nothing. A mode that matches none of the branches
  // leaves title and icon as they were.
  sharingState_ = current_state;
  const JsonMembers grabInfo(JsonMembers(current_state).Object("grab_info"));
  const std::string mode = grabInfo.Text("grab_mode", "");
  if (mode == "Unknown") {
    VLOG(kLogError) << "PanelSelectorWidget: Grabber mode: Unknown";
  } else if (mode == "None") {
    SetShareTitle(tr("Voice only"));
    ShowPaletteIcon(QStringLiteral(":/share/headphone"), 16, 17);
  } else if (mode == "Desktop") {
    // When the share follows the mouse no single screen's title applies, so a general text
    // replaces it.
    SetShareTitle(grabInfo.Bool("follow_mouse", false)
                      ? ShareMenu::FollowMouseText()
                      : ShortTitle(current_state, "shared_screen_title"));
    ShowPaletteIcon(QStringLiteral(":/share/screen"), 16, 17);
  } else if (mode == "ScreenArea") {
    const QString title = ShortTitle(current_state, "shared_screen_area_title");
    SetShareTitle(title.isEmpty() ? tr("Screen area") : title);
    ShowPaletteIcon(QStringLiteral(":/share/selector"), 15, 14);
  } else if (mode == "Window") {
    // Another program's title: ElidedLabel shows it as plain text.
    SetShareTitle(ShortTitle(current_state, "shared_window_title"));
    ShowWindowIcon(JsonMembers(current_state).Text("shared_window_icon", ""));
  }
}

void PanelSelectorWidget::SetShareTitle(const QString& title) {
  // A separate flag, because an empty title is also a value that Build() has to replay.
  hasShareTitle_ = true;
  shareTitleText_ = title;
  if (IsBuilt()) shareTitle_->SetText(title);
}

void PanelSelectorWidget::ShowPaletteIcon(const QString& resource, int width, int height) {
  const QSize size(width, height);
  // The tint is fixed in the pixmap at this moment, which is why a change of theme has to draw the
  // icon again.
  SetShareIcon(TintableIcon(resource, size).ToThemedIcon(TextPrimary).pixmap(size));
}

void PanelSelectorWidget::ShowWindowIcon(const std::string& base64_png) {
  QImage image;
  const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(base64_png));
  // Missing or unreadable data leaves the current icon in place.
  if (bytes.isEmpty() || !image.loadFromData(bytes, "PNG")) {
    VLOG(kLogWarning) << "PanelSelectorWidget: the shared window's icon cannot be read";
    return;
  }
  const qreal ratio = devicePixelRatioF();
  // Scales to device pixels, then marks the pixmap with the ratio so that it still occupies 18
  // logical pixels. At a ratio of 2 the image becomes 36 pixels wide; at 1.25 the product 22.5 is
  // cut to 22. The height follows the image's proportions.
  QPixmap pixmap = QPixmap::fromImage(image.scaledToWidth(
      static_cast<int>(ratio * kWindowIconWidth), Qt::SmoothTransformation));
  pixmap.setDevicePixelRatio(ratio);
  SetShareIcon(pixmap);
}

void PanelSelectorWidget::SetShareIcon(const QPixmap& icon) {
  shareIconPixmap_ = icon;
  if (IsBuilt()) shareIcon_->setPixmap(icon);
}

void PanelSelectorWidget::InRecordingState(const QString& state) {
  // Other texts are ignored, so recording_ changes only on a definite start or stop.
  if (state != "started" && state != "stopped") return;
  recording_ = state == "started";
  if (IsBuilt()) ShowRecording();
}

// Requires built widgets and a recording_ that holds a value; both callers check this first.
void PanelSelectorWidget::ShowRecording() {
  if (*recording_) {
    recordingPill_->setCursor(Qt::PointingHandCursor);
    // The filter is what makes the pill react to the pointer. Qt keeps one entry per filter
    // object, so a repeated "started" does not make a click count twice.
    recordingPill_->installEventFilter(this);
    recordingPill_->setProperty("recording_state", "started");
    recordingDot_->show();
  } else {
    recordingPill_->setCursor(Qt::ArrowCursor);
    recordingPill_->removeEventFilter(this);
    recordingPill_->setProperty("recording_state", "stopped");
    recordingDot_->hide();
  }
}

bool PanelSelectorWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == recordingPill_) {
    if (event->type() == QEvent::Enter) {
      recordingPill_->setProperty("event_type", "enter");
      timeLabel_->setText(tr("Stop"));
    } else if (event->type() == QEvent::Leave) {
      recordingPill_->setProperty("event_type", "leave");
      timeLabel_->setText(duration_);
    } else if (event->type() == QEvent::MouseButtonRelease) {
      // Moving away from "enter" lets the next duration message replace "Stop" with the time. With
      // the filter removed below, no Leave event would do it.
      recordingPill_->setProperty("event_type", "mouse_button_release");
      // One request per recording: the pill stays "started" until the core says "stopped".
      recordingPill_->removeEventFilter(this);
      emit OutSessionRecordSignal(QStringLiteral("stop_request"));
    }
  }
  return ThemedWidget::eventFilter(watched, event);
}

void PanelSelectorWidget::ApplyTheme() {
  // Before the build there is nothing to style; Build() ends with ApplyStyles() and so picks up
  // the colours in force by then.
  if (IsBuilt()) ApplyStyles();
  // Kept pictures follow the scheme whether shown or not: palette icons are tinted for it.
  if (!sharingState_.isNull()) InCurrentSharingState(sharingState_);
}

void PanelSelectorWidget::ApplyStyles() {
  ColorManager* colours = ColorManager::Instance();
  // The leading dot matches plain QWidget objects and not subclasses, so the container boxes get
  // the panel colour while labels and links do not. The pills are plain widgets too, but their own
  // sheets below take precedence over this one.
  setStyleSheet(colours->ResolveTokens(
      "PanelSelectorWidget, .QWidget { background-color:@panel; }"));
  sharePill_->setStyleSheet(
      colours->ResolveTokens(".QWidget { border:1px solid @neutralBorder; border-radius: 5px; }"));
  recordingPill_->setStyleSheet(
      colours->ResolveTokens(".QWidget { background-color:@accent; border-radius: 12px; }"));
  shareTitle_->SetColor(QColor(colours->Color(TextPrimary)));
  // Fixed white rather than a theme colour, as the text lies on the pill's accent background.
  timeLabel_->setStyleSheet(QStringLiteral(".QLabel { color:#ffffff; }"));
}
