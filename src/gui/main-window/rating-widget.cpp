/*
 * Runs the rating page from the end of a session to the user's answer. Presence signals feed
 * InCallStatusChanged, which tells a viewed session from a hosted one; the matching handler sets
 * is_guest_, consults the offer rule, and calls Init and then Show. Init must come first, because
 * it clears the last answer and reads the system load that the report will carry. A face click
 * unlocks the message and Submit, and the server's answer comes back through InConnectionStatus.
 * The page neither shows nor hides itself: it emits ShowSignal and CloseSignal and leaves that to
 * its listeners.
 */
#include "gui/main-window/rating-widget.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/presence-state.h"
#include "gui/app/site-addresses.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/emoji-rating.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/utils.h"

namespace {

// Must equal the constant in rating-report.cpp, or the page shown and the amount of data sent
// would disagree.
constexpr int kExcellent = 5;

QLabel* Heading(const QString& text) {
  auto* label = new QLabel(text);
  label->setFont(FontManager::SemiBoldFont(18));
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

RatingWidget::RatingWidget(QWidget* parent) : LazyThemedWidget(parent) {
  VLOG(kLogVerbose) << "RatingWidget: create";
  // Made here and not in Build, because DismissTimer and StartDismissTimer use it without building
  // the page. The interval is three minutes.
  dismissTimer_ = new QTimer(this);
  dismissTimer_->setSingleShot(true);
  dismissTimer_->setInterval(kDismissAfterMs);
  connect(dismissTimer_, &QTimer::timeout, this, &RatingWidget::Rejected);
  PresenceState* presence = PresenceState::Instance();
  connect(presence, &PresenceState::OutInCallStatusChangedSignal, this,
          &RatingWidget::InCallStatusChanged);
  connect(presence, &PresenceState::UsersListCountChangedSignal, this,
          &RatingWidget::UserListListCountChanged);
  connect(presence, &PresenceState::OutSwapSessionFromHostSignal, this,
          &RatingWidget::SwapSessionFromHost);
  // The page's controls wait for its first show: most runs never offer a rating, and every
  // widget that exists when the window first shows is polished before its first paint.
  ApplyTheme();
}

// ConnectParts needs the pointers that BuildLayout fills, so the order matters: connecting a null
// sender makes no connection.
void RatingWidget::Build() {
  BuildLayout();
  ConnectParts();
  // The page's own sheet is set already, before its children came.
  ApplyNoteSheet();
}

RatingWidget::~RatingWidget() { VLOG(kLogVerbose) << "RatingWidget: destroy"; }

void RatingWidget::BuildLayout() {
  // A plain QWidget on purpose of style: the ".QWidget" rule in ApplyTheme matches that exact
  // class and not its subclasses, so this is what paints the surface colour.
  auto* container = new QWidget;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->setAlignment(Qt::AlignTop);
  outer->addWidget(container);

  auto* column = new QVBoxLayout(container);
  column->setContentsMargins(25, 20, 25, 20);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignTop);
  skipLink_ = new LinkWidget;
  skipLink_->SetLink(tr("Skip"), true);
  skipLink_->setFont(FontManager::RegularFont(15));
  column->addWidget(skipLink_, 0, Qt::AlignLeft);
  column->addSpacing(10);
  column->addWidget(Heading(tr("How was your experience?")));
  column->addSpacing(20);
  faces_ = new EmojiRatingWidget;
  column->addWidget(faces_, 0, Qt::AlignHCenter);
  column->addSpacing(14);
  pageStack_ = new QStackedWidget;
  pageStack_->addWidget(BuildIssuesPage());
  pageStack_->addWidget(BuildThanksPage());
  // Both pages must be in the stack before one can be made current.
  pageStack_->setCurrentWidget(issuesPage_);
  column->addWidget(pageStack_);
  column->addSpacing(16);
  messageField_ = new TextEdit;
  messageField_->setPlaceholderText(tr("Drop us a message (optional)"));
  messageField_->setFont(FontManager::RegularFont(15));
  messageField_->setAcceptRichText(false);
  // Stays locked, like the boxes and Submit, until StarClicked has a rating to go with the text.
  messageField_->setEnabled(false);
  // Two lines at the least, not the editor's own minimum: in the fixed-height main window under
  // the what's-new card that is all the room left, and the note above must not be squeezed.
  messageField_->setMinimumHeight(2 * messageField_->fontMetrics().lineSpacing() + 16);
  column->addWidget(messageField_);
  column->addSpacing(20);
  column->addWidget(BuildButtonRow());
  column->addSpacing(10);
  feedbackLink_ = new LinkWidget;
  // The text shows only the host; a click opens the full address through OpenFeedbackSite.
  feedbackLink_->SetText(tr("Vote for features and report issues on"),
                         SiteAddressUrl(SiteAddress::Feedback).host(), false);
  feedbackLink_->setFont(FontManager::RegularFont(10));
  column->addWidget(feedbackLink_, 0, Qt::AlignHCenter);
}

QWidget* RatingWidget::BuildIssuesPage() {
  issuesPage_ = new QWidget;
  auto* grid = new QGridLayout(issuesPage_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(24);
  grid->setVerticalSpacing(8);
  // The empty outer columns 0 and 3 share the spare width, which keeps the two columns of boxes in
  // the middle.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(3, 1);
  issuesHeading_ = Heading(tr("Did something go wrong?"));
  issuesHeading_->setContentsMargins(0, 0, 0, 8);
  // Taken after the margins are set, so that the hint includes the 8 pixels below the text.
  issuesHeading_->setMinimumHeight(issuesHeading_->sizeHint().height());
  grid->addWidget(issuesHeading_, 0, 0, 1, 4);
  const std::pair<QString, const char*> issues[] = {
      {tr("Audio"), "audio"},       {tr("Video"), "video"},
      {tr("Screen sharing"), "screen sharing"}, {tr("Controls"), "controls"},
      {tr("Latency"), "latency"},   {tr("Other"), "other"}};
  // The boxes fill rows 1 to 3, two to a row: box 3, "controls", lands in row 2, column 2. The
  // note sits in row 4, so a seventh box would collide with it; the bound must also match the
  // array.
  for (int i = 0; i < 6; ++i) {
    auto* box = new QCheckBox(issues[i].first);
    // The untranslated key that Issues() reads back. The label beside it changes with the
    // language, so it cannot serve as the reported type.
    box->setProperty("type", issues[i].second);
    box->setFont(FontManager::RegularFont(15));
    box->setEnabled(false);
    grid->addWidget(box, 1 + i / 2, 1 + i % 2);
    issueBoxes_.append(box);
  }
  attachmentNote_ = new QLabel(
      tr("Your machine details and Velnor settings are attached so we can investigate."));
  attachmentNote_->setFont(FontManager::RegularFont(10));
  attachmentNote_->setAlignment(Qt::AlignCenter);
  attachmentNote_->setWordWrap(true);
  attachmentNote_->setContentsMargins(0, 12, 0, 0);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
  // Wrapped text needs more height as the width shrinks; without this the layout would not ask the
  // label for it.
  policy.setHeightForWidth(true);
  attachmentNote_->setSizePolicy(policy);
  // Room for two lines plus the 12 pixel top margin set above; change the two 12s together.
  attachmentNote_->setMinimumHeight(2 * attachmentNote_->fontMetrics().lineSpacing() + 12);
  grid->addWidget(attachmentNote_, 4, 0, 1, 4);
  return issuesPage_;
}

QWidget* RatingWidget::BuildThanksPage() {
  thanksPage_ = new QWidget;
  auto* column = new QVBoxLayout(thanksPage_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(Heading(tr("Great, glad it went well!")));
  return thanksPage_;
}

QWidget* RatingWidget::BuildButtonRow() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  showLessButton_ = new PushButton(tr("Show less often"), PushButton::Neutral);
  submitButton_ = new PushButton(tr("Submit"), PushButton::Accent);
  // Init and RatingReport also disable it, and only StarClicked enables it, so nothing can be
  // submitted before a face is chosen.
  submitButton_->setEnabled(false);
  submitButton_->setMinimumWidth(110);
  layout->addWidget(showLessButton_);
  layout->addStretch();
  layout->addWidget(submitButton_);
  return row;
}

void RatingWidget::ConnectParts() {
  connect(faces_, &EmojiRatingWidget::RatingClickedSignal, this, &RatingWidget::StarClicked);
  connect(skipLink_, &LinkWidget::Clicked, this, &RatingWidget::Rejected);
  connect(submitButton_, &QPushButton::clicked, this, &RatingWidget::RatingReport);
  connect(showLessButton_, &QPushButton::clicked, this, &RatingWidget::ShowLessOftenRating);
  connect(feedbackLink_, &LinkWidget::Clicked, this, &RatingWidget::OpenFeedbackSite);
}

void RatingWidget::OpenFeedbackSite() {
  OpenExternalAddress(SiteAddressUrl(SiteAddress::Feedback), "RatingWidget");
}

void RatingWidget::StartDismissTimer() { dismissTimer_->start(); }

void RatingWidget::OnApplicationClosed() {
  VLOG(kLogVerbose) << "RatingWidget: application closed";
  // Never cleared again: from here on InCallStatusChanged returns at once, so sessions that end
  // during shutdown bring up no page.
  application_closed_ = true;
}

void RatingWidget::Init() {
  VLOG(kLogInfo) << "RatingWidget: initialization of rating";
  // A blocking round trip, made once per offer and kept, so the statistic and the report carry the
  // same load. It relies on is_guest_ being set by the caller.
  system_load_ = ReadSystemLoad();
  // -1 stands for no face chosen yet.
  rating_index_ = -1;
  rating_count_ = -1;
  rating_text_.clear();
  swap_from_host_ = false;
  EnsureBuilt();
  faces_->Init();
  for (QCheckBox* box : issueBoxes_) {
    box->setChecked(false);
    box->setEnabled(false);
  }
  messageField_->clear();
  messageField_->setEnabled(false);
  // Two lines at the least, not the editor's own minimum: in the fixed-height main window under
  // the what's-new card that is all the room left, and the note above must not be squeezed.
  messageField_->setMinimumHeight(2 * messageField_->fontMetrics().lineSpacing() + 16);
  submitButton_->setEnabled(false);
}

// Only asks to be shown. It announces "not_sent" at each showing, and a later "sent" replaces
// that.
void RatingWidget::Show() {
  VLOG(kLogVerbose) << "RatingWidget: show";
  EnsureBuilt();
  pageStack_->setCurrentWidget(issuesPage_);
  emit ShowSignal();
  emit OutRatingIsSentSignal(QStringLiteral("not_sent"));
}

// Stops the time-out, so a user who has begun to answer is not cut off. It may run several times
// before Submit, and the last face counts.
void RatingWidget::StarClicked(const QString& title, int index, int count) {
  dismissTimer_->stop();
  rating_index_ = index;
  rating_count_ = count;
  rating_text_ = title;
  if (index == kExcellent) {
    // Ticks made under a lower face are cleared, or the report would list issues next to top
    // marks. Moving between lower faces keeps them.
    for (QCheckBox* box : issueBoxes_) {
      box->setChecked(false);
      box->setEnabled(false);
    }
    pageStack_->setCurrentWidget(thanksPage_);
  } else {
    for (QCheckBox* box : issueBoxes_) box->setEnabled(true);
    // Indexes 3 and 4 get the milder question, 1 and 2 the direct one.
    issuesHeading_->setText(index > 2 ? tr("What would have made it better?")
                                      : tr("Did something go wrong?"));
    pageStack_->setCurrentWidget(issuesPage_);
  }
  messageField_->setEnabled(true);
  submitButton_->setEnabled(true);
}

void RatingWidget::InConnectionStatus(const QString& status, const Json::Value& data) {
  // The same name RatingReport emits its request under; answers to other requests on this signal
  // are ignored.
  if (status != QLatin1String("send_rating_report")) return;
  // An answer without a "status" counts as a failure. The user is then told and no "sent" is
  // emitted, but the page closes in both cases.
  if (JsonMembers(data).Text("status", "error") == "ok") {
    emit OutRatingIsSentSignal(QStringLiteral("sent"));
  } else {
    VLOG(kLogError) << "Rating report: Third error while sending your report.";
    ExcludedFromCaptureQMessageBox::information(this, tr("Rating report"),
                                                tr("Error while sending your report."),
                                                QMessageBox::Close);
  }
  emit CloseSignal();
}

// Reached from "Skip" and from the time-out; stopping the timer keeps a skipped page from being
// dismissed a second time.
void RatingWidget::Rejected() {
  dismissTimer_->stop();
  emit OutRatingIsSentSignal(QStringLiteral("not_sent"));
  emit CloseSignal();
}

// Ends with "sent", where Skip ends with "not_sent", although neither one sends a report.
void RatingWidget::ShowLessOftenRating() {
  dismissTimer_->stop();
  emit OutShowLessRatingOftenDialogSignal();
  emit OutRatingIsSentSignal(QStringLiteral("sent"));
  emit CloseSignal();
}

void RatingWidget::UserListListCountChanged() {
  // Latches: one participant is enough, even if everybody has left before the session ends. The
  // flag is reset when the next hosted session starts.
  if (!session_id_.empty() && PresenceState::Instance()->UsersCount() != 0) {
    had_participants_ = true;
  }
}

void RatingWidget::SwapSessionFromHost(bool swap_session_from_host) {
  // Also latches, so a later false does not undo a swap. Init, a new hosted session and either end
  // handler clear it.
  swap_from_host_ = swap_from_host_ || swap_session_from_host;
}

// Acts on the pair of old and new state. A hosted session that ends through a swap matches no
// branch, so it sends no "session_terminated" and brings no offer.
void RatingWidget::InCallStatusChanged(const Json::Value& status) {
  if (application_closed_) return;
  const JsonMembers fields(status);
  const std::string state = fields.Text("in_call_state", "");
  const std::string old = fields.Text("old_in_call_state", "");
  if (state == "in_call_state_none" && old == "in_call_state_native_client") {
    ViewerSessionEnded(status);
  } else if (state == "in_call_state_none" && old == "in_call_state_host" && !swap_from_host_) {
    HostedSessionEnded();
  } else if (state == "in_call_state_host") {
    swap_from_host_ = false;
    had_participants_ = false;
    // Kept from the start of the session, so that HostedSessionEnded can still report it
    // afterwards.
    session_id_ = PresenceState::Instance()->SessionId().toStdString();
  }
}

void RatingWidget::ViewerSessionEnded(const Json::Value& status) {
  const JsonMembers fields(status);
  swap_from_host_ = false;
  is_guest_ = true;
  // Both the "session_terminated" message and the offer hang on this: the viewer must have asked
  // for the dialog and the session must not be moving elsewhere.
  const bool wanted = fields.Bool("display_rating_dialog_from_native_client", false) &&
                      !fields.Bool("is_swaping_session", false);
  if (wanted) SessionTerminated();
  // A page already up is shown again without Init, so text typed into it survives and the offer
  // rule is not asked.
  if (isVisible()) {
    Show();
    return;
  }
  if (ShouldShowRating() && wanted) {
    Init();
    // The viewed session's id and duration come from Utils; the id kept so far may belong to an
    // earlier hosted session.
    session_id_ = Utils::Instance()->LastSessionId.toStdString();
    session_duration_ = Utils::Instance()->LastSessionDuration.toStdString();
    Show();
  }
}

void RatingWidget::HostedSessionEnded() {
  // A session nobody joined sends no "session_terminated" and gets no offer.
  if (had_participants_) SessionTerminated();
  swap_from_host_ = false;
  is_guest_ = false;
  if (isVisible()) {
    Show();
    return;
  }
  if (ShouldShowRating() && had_participants_) {
    Init();
    Show();
  }
}

// First runs from the constructor, before any child exists; children made later inherit this
// sheet.
void RatingWidget::ApplyTheme() {
  ColorManager* colours = ColorManager::Instance();
  setStyleSheet(colours->ResolveTokens(
      "RatingWidget, .QWidget { background-color:@surface; } "
      "QCheckBox { color:@textPrimary; background-color:transparent; } "
      "QLabel { color:@textPrimary; background-color:transparent; } "
      "QLabel:disabled { color:@textSecondary; }"
      " QCheckBox::indicator { width:15px; height:15px; border:1px solid @textSecondary; "
      "border-radius:3px; background-color:@surface; } "
      "QCheckBox::indicator:checked { border:1px solid @accent; background-color:@accent; "
      "image:url(:/icons/check_white); }"));
  ApplyNoteSheet();
}

// The note has a sheet of its own because the page's QLabel rule would give it the primary text
// colour. Before Build there is no note, hence the null check.
void RatingWidget::ApplyNoteSheet() {
  if (attachmentNote_ == nullptr) return;
  attachmentNote_->setStyleSheet(ColorManager::Instance()->ResolveTokens("color:@textSecondary;"));
}
