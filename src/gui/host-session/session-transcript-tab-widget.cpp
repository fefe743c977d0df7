/*
 * Runs a page with three states: it offers the transcript of an ended session, then tells whether
 * the save worked. Enter is where the state and the line count change, and ShowState turns them
 * into the message and the set of visible buttons. Build makes the widgets, so a state set earlier
 * is only kept in the members and drawn when Build ends. Discard, Close and a press on the folder
 * button all leave by the Back signal.
 */
#include "gui/host-session/session-transcript-tab-widget.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>

#include "common/foundation/log-message.h"
#include "gui/captions/captions-manager.h"
#include "gui/host-session/session-info-panels.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/push-button.h"

SessionTranscriptTabWidget::SessionTranscriptTabWidget(QWidget* parent) : LazyThemedWidget(parent) {
  VLOG(kLogVerbose) << "SessionTranscriptTabWidget: create";
}

void SessionTranscriptTabWidget::Build() {
  title_ = new QLabel(tr("Session transcript"), this);
  message_ = new QLabel(this);
  save_ = new PushButton(tr("Save"), PushButton::Accent, this);
  discard_ = new PushButton(tr("Discard"), PushButton::Neutral, this);
  openFolder_ = new PushButton(tr("Open folder"), PushButton::Accent, this);
  close_ = new PushButton(tr("Close"), PushButton::Neutral, this);
  title_->setFont(FontManager::SemiBoldFont(20));
  title_->setAlignment(Qt::AlignCenter);
  message_->setFont(FontManager::RegularFont(15));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  // The accent buttons get 40 pixels more than their text needs: a hint of 60 gives a minimum
  // width of 100.
  save_->setMinimumWidth(save_->sizeHint().width() + 40);
  openFolder_->setMinimumWidth(openFolder_->sizeHint().width() + 40);
  connect(save_, &QPushButton::clicked, this, &SessionTranscriptTabWidget::OnSaveClicked);
  connect(discard_, &QPushButton::clicked, this, &SessionTranscriptTabWidget::Back);
  connect(openFolder_, &QPushButton::clicked, this, &SessionTranscriptTabWidget::OpenFolder);
  connect(close_, &QPushButton::clicked, this, &SessionTranscriptTabWidget::Back);

  auto* buttons = new QHBoxLayout;
  buttons->setAlignment(Qt::AlignCenter);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(10);
  for (PushButton* button : {save_, discard_, openFolder_, close_}) buttons->addWidget(button);
  LayOutPanelColumn(this, title_, message_, buttons);
  // Both calls need the widgets made above; this is also where a state entered before Build first
  // shows.
  ApplyTheme();
  ShowState();
}

SessionTranscriptTabWidget::~SessionTranscriptTabWidget() {
  VLOG(kLogVerbose) << "SessionTranscriptTabWidget: destroy";
}

// Starts the page over, also after an earlier save: Save and Discard come back.
void SessionTranscriptTabWidget::SetLineCount(int lines) {
  Enter(State::kOffering, lines);
}

QString SessionTranscriptTabWidget::Message() const {
  switch (state_) {
    case State::kOffering:
      return tr("Lines transcribed during this session: %1").arg(lines_);
    case State::kSaved:
      return tr("The transcript is saved in your transcripts.");
    case State::kNotSaved:
      return tr("The transcript could not be saved.");
  }
  return QString();
}

// A save result leaves `lines` at its default 0, which clears the count; only the kOffering text
// reads it. title_ stands for "Build has run".
void SessionTranscriptTabWidget::Enter(State state, int lines) {
  state_ = state;
  lines_ = lines;
  if (title_) ShowState();
}

void SessionTranscriptTabWidget::ShowState() {
  message_->setText(Message());
  // kOffering shows Save and Discard, kSaved shows the folder button and Close, kNotSaved shows
  // Close alone.
  save_->setVisible(state_ == State::kOffering);
  discard_->setVisible(state_ == State::kOffering);
  openFolder_->setVisible(state_ == State::kSaved);
  close_->setVisible(state_ != State::kOffering);
}

void SessionTranscriptTabWidget::OnSaveClicked() {
  // The captions manager logs why a save failed.
  Enter(CaptionsManager::Instance()->SaveTranscript() ? State::kSaved : State::kNotSaved);
}

void SessionTranscriptTabWidget::OpenFolder() {
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(CaptionsManager::TranscriptsFolder()))) {
    VLOG(kLogInfo) << "SessionTranscriptTabWidget: open folder failed";
  }
  // The page is left even when the folder did not open; the failure is only logged.
  emit Back();
}

void SessionTranscriptTabWidget::ApplyTheme() {
  if (!title_) return;
  ColorManager* colors = ColorManager::Instance();
  setStyleSheet(colors->ResolveTokens(
      QStringLiteral("SessionTranscriptTabWidget { background-color:@surface; }")));
  const QString labels = colors->ResolveTokens(
      QStringLiteral(".QLabel { color:@textPrimary; background-color:transparent; }"));
  title_->setStyleSheet(labels);
  message_->setStyleSheet(labels);
}
