/*
 * Builds two plain pages for the end of a session, one for a saved recording and one for a
 * transcript. Each constructor makes its button first and hands it to the shared BuildPage, which
 * lays out the column and returns the still empty message label for the constructor to fill. A
 * click on either button leaves as the page's Back signal; the page does not close itself.
 */
#include "gui/host-session/session-end-pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/push-button.h"

namespace {

// Title, message and one button, as both end-of-session pages lay them out.
QLabel* BuildPage(QWidget* page, const QString& title, QPushButton* button) {
  auto* title_label = new QLabel(title, page);
  title_label->setFont(FontManager::SemiBoldFont(20));
  title_label->setAlignment(Qt::AlignCenter);
  auto* message = new QLabel(page);
  message->setFont(FontManager::RegularFont(15));
  message->setAlignment(Qt::AlignCenter);
  message->setWordWrap(true);
  // The row has no parent here; addLayout below gives it to the page's column, which then owns it.
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setAlignment(Qt::AlignCenter);
  buttons->addWidget(button);
  auto* layout = new QVBoxLayout(page);
  layout->setAlignment(Qt::AlignTop);
  layout->setContentsMargins(20, 50, 20, 20);
  layout->setSpacing(0);
  layout->addWidget(title_label);
  layout->addSpacing(20);
  layout->addWidget(message);
  layout->addSpacing(20);
  layout->addLayout(buttons);
  // The stretch takes the spare height, so the column keeps its spacing on a tall page.
  layout->addStretch();
  return message;
}

}  // namespace

SessionRecordFinishedTabWidget::SessionRecordFinishedTabWidget(QWidget* parent)
    : ThemedWidget(parent), closeButton_(new PushButton(tr("Close"), PushButton::Neutral, this)) {
  VLOG(kLogVerbose) << "SessionRecordFinishedTabWidget: create";
  QLabel* message = BuildPage(this, tr("Session recording"), closeButton_);
  message->setText(tr("Your session records have been saved in your documents folder."));
  connect(closeButton_, &QPushButton::clicked, this, &SessionRecordFinishedTabWidget::Back);
}

SessionRecordFinishedTabWidget::~SessionRecordFinishedTabWidget() {
  VLOG(kLogVerbose) << "SessionRecordFinishedTabWidget: destroy";
}

SessionTranscriptTabWidget::SessionTranscriptTabWidget(QWidget* parent)
    : ThemedWidget(parent),
      message_(nullptr),
      discardButton_(new PushButton(tr("Discard"), PushButton::Neutral, this)) {
  message_ = BuildPage(this, tr("Session transcript"), discardButton_);
  connect(discardButton_, &QPushButton::clicked, this, &SessionTranscriptTabWidget::Back);
  // Gives the label its first text, a count of 0. It must follow BuildPage, because SetLineCount
  // writes through message_.
  SetLineCount(0);
}

SessionTranscriptTabWidget::~SessionTranscriptTabWidget() = default;

void SessionTranscriptTabWidget::SetLineCount(int lines) {
  // The count replaces the old one and is not added to it: 3 and then 5 shows 5.
  message_->setText(tr("Lines transcribed during this session: %1").arg(lines));
}

QString SessionTranscriptTabWidget::Message() const {
  return message_->text();
}
