/*
 * Builds the page for a finished recording and the pages for a session started from a call. The
 * constructors only keep what the page needs; labels, buttons and layouts are made later in Build,
 * which ends by calling ApplyTheme. ApplyTheme may also be called before that and then does
 * nothing, so Build's own call is what gives a new page its colours. The two call pages differ
 * only in the name and texts they pass to their shared base, which does the rest.
 */
#include "gui/host-session/session-info-panels.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"

// Installs the column as the panel's own layout, so the panel must not have a layout yet: Qt does
// not replace an existing one. The row of buttons must come without a parent, since addLayout
// adopts it.
void LayOutPanelColumn(QWidget* panel, QWidget* title, QWidget* message, QLayout* buttons) {
  auto* layout = new QVBoxLayout(panel);
  layout->setAlignment(Qt::AlignTop);
  layout->setContentsMargins(20, 50, 20, 20);
  layout->setSpacing(0);
  layout->addWidget(title);
  layout->addSpacing(20);
  layout->addWidget(message);
  layout->addSpacing(20);
  layout->addLayout(buttons);
  layout->addStretch();
}

namespace {

// Wrapping, alignment and text format stay at Qt's defaults; callers that need others set them
// afterwards.
QLabel* Label(const QString& text, int pixels, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(FontManager::RegularFont(pixels));
  return label;
}

}  // namespace

// ---- Recording finished ----------------------------------------------------------------------

SessionRecordFinishedTabWidget::SessionRecordFinishedTabWidget(QWidget* parent)
    : LazyThemedWidget(parent) {
  VLOG(kLogVerbose) << "SessionRecordFinishedTabWidget: create";
}

void SessionRecordFinishedTabWidget::Build() {
  title_ = new QLabel(tr("Session recording"), this);
  message_ = Label(tr("Your session records have been saved in your documents folder."), 15, this);
  openFolderButton_ = new PushButton(tr("Open folder"), PushButton::Accent, this);
  closeButton_ = new PushButton(tr("Close"), PushButton::Neutral, this);
  title_->setAlignment(Qt::AlignCenter);
  title_->setFont(FontManager::SemiBoldFont(20));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  // Widens the button beyond its translated text: a size hint of 90 pixels gives a minimum width
  // of 130. It is measured once, after the text is set.
  openFolderButton_->setMinimumWidth(openFolderButton_->sizeHint().width() + 40);
  connect(openFolderButton_, &QPushButton::clicked, this,
          &SessionRecordFinishedTabWidget::OpenFolder);
  connect(closeButton_, &QPushButton::clicked, this, &SessionRecordFinishedTabWidget::Back);

  auto* buttons = new QHBoxLayout;
  buttons->setAlignment(Qt::AlignCenter);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(0);
  buttons->addWidget(openFolderButton_);
  buttons->addSpacing(10);
  buttons->addWidget(closeButton_);
  LayOutPanelColumn(this, title_, message_, buttons);
  // Must come last, since ApplyTheme writes to the labels made above.
  ApplyTheme();
}

SessionRecordFinishedTabWidget::~SessionRecordFinishedTabWidget() {
  VLOG(kLogVerbose) << "SessionRecordFinishedTabWidget: destroy";
}

void SessionRecordFinishedTabWidget::ApplyTheme() {
  // Before Build there are no labels to colour, and a null title_ tells so.
  if (!title_) return;
  ColorManager* colors = ColorManager::Instance();
  setStyleSheet(colors->ResolveTokens(
      QStringLiteral("SessionRecordFinishedTabWidget { background-color:@surface; }")));
  // The leading dot limits the rule to plain QLabel objects and leaves out subclasses. The colours
  // are written into the sheet as text, so a new theme needs this method to run again.
  const QString labels = colors->ResolveTokens(
      QStringLiteral(".QLabel { color:@textPrimary; background-color:transparent; }"));
  title_->setStyleSheet(labels);
  message_->setStyleSheet(labels);
}

void SessionRecordFinishedTabWidget::OpenFolder() {
  VLOG(kLogVerbose) << "SessionRecordFinishedTabWidget: open folder";
  // No folder yet gives an empty address, which the desktop refuses.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(recordsFolder_))) {
    VLOG(kLogInfo) << "SessionRecordFinishedTabWidget: open folder failed";
  }
  // Sent after a failed open too: the failure is only logged and the page is left either way.
  emit Back();
}

// ---- Call panels -----------------------------------------------------------------------------

SessionStartedWithCallWidget::SessionStartedWithCallWidget(const char* name, const Texts& texts,
                                                           QWidget* parent)
    : LazyThemedWidget(parent), name_(name), texts_(texts) {
  // name_ keeps the pointer and not a copy, so the text must outlive the widget, whose destructor
  // logs it again. The concrete classes pass string literals, which do.
  VLOG(kLogVerbose) << name_ << ": create";
}

// Shown only while a call waits for its first participant: its insides are made when it first
// is.
void SessionStartedWithCallWidget::Build() {
  // The constructor's argument was a temporary from MakeTexts, long gone when Build runs; texts_
  // is the copy kept for this moment.
  const Texts& texts = texts_;
  headline_ = Label(texts.headline, 15, this);
  spinner_ = new SpinnerWidget(this);
  moreIconButton_ = new PushButton(QString(), PushButton::Neutral, this);
  // The headline holds bold tags around the service's name; the explicit format does not leave it
  // to Qt to detect them.
  headline_->setTextFormat(Qt::RichText);
  headline_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
  spinner_->setFixedSize(24, 24);
  // Turns while the page is on screen: the spinner pauses by itself out of sight.
  spinner_->Start();

  auto* waiting = new QWidget(this);
  auto* waitingRow = new QHBoxLayout(waiting);
  waitingRow->setContentsMargins(0, 0, 0, 0);
  waitingRow->setAlignment(Qt::AlignLeft);
  waitingRow->addWidget(spinner_);
  waitingRow->addWidget(Label(texts.waiting, 14, waiting));

  // Disabled, so the picture takes neither clicks nor keyboard focus. It has no icon until
  // ApplyTheme sets one, at the same 16 by 16 size as below.
  moreIconButton_->setEnabled(false);
  moreIconButton_->setIconSize(QSize(16, 16));
  moreIconButton_->setFixedSize(34, 28);
  auto* inviteRow = new QHBoxLayout;
  inviteRow->setAlignment(Qt::AlignTop);
  inviteRow->setContentsMargins(0, 0, 0, 0);
  inviteRow->setSpacing(0);
  inviteRow->addWidget(Label(texts.invite, 14, this));
  inviteRow->addSpacing(4);
  inviteRow->addWidget(moreIconButton_);

  // Groups the waiting row, the invite row and the contact list line, so that they are centred
  // under the headline as one block.
  auto* inner = new QWidget(this);
  auto* innerLayout = new QVBoxLayout(inner);
  innerLayout->setAlignment(Qt::AlignTop);
  innerLayout->setContentsMargins(0, 0, 0, 0);
  innerLayout->setSpacing(0);
  innerLayout->addWidget(waiting, 0, Qt::AlignHCenter);
  innerLayout->addSpacing(20);
  // Nesting the row here also moves the invite label and moreIconButton_ from the page to `inner`,
  // because Qt gives a layout's widgets to the widget that layout manages.
  innerLayout->addLayout(inviteRow);
  innerLayout->addSpacing(2);
  innerLayout->addWidget(Label(texts.contactList, 14, inner), 0, Qt::AlignHCenter);

  auto* layout = new QVBoxLayout(this);
  layout->setAlignment(Qt::AlignTop);
  layout->setContentsMargins(20, 0, 20, 0);
  layout->setSpacing(0);
  layout->addSpacing(45);
  layout->addWidget(headline_, 0, Qt::AlignHCenter);
  layout->addSpacing(10);
  layout->addWidget(inner, 0, Qt::AlignHCenter);
  ApplyTheme();
}

SessionStartedWithCallWidget::~SessionStartedWithCallWidget() {
  VLOG(kLogVerbose) << name_ << ": destroy";
}

QString SessionStartedWithCallWidget::Headline() const {
  // QLabel returns its text as it was set, so the result includes the bold tags.
  return Built(headline_)->text();
}

void SessionStartedWithCallWidget::ApplyTheme() {
  // Until Build has run, moreIconButton_ is null and must not be touched.
  if (!IsBuilt()) return;
  SetThemedStyleSheet(
      QStringLiteral("QLabel { color:@textPrimary; background-color:transparent; }"));
  moreIconButton_->SetButtonIcon(
      TintableIcon(QStringLiteral(":/calls/more"), QSize(16, 16)).ToThemedIcon(PaletteColor::Icon));
}

// MakeTexts runs before the base class is constructed, so it has to be static and cannot use
// members.
SessionStartedWithMSTeamsWidget::SessionStartedWithMSTeamsWidget(QWidget* parent)
    : SessionStartedWithCallWidget("SessionStartedWithMSTeamsWidget", MakeTexts(), parent) {}

SessionStartedWithCallWidget::Texts SessionStartedWithMSTeamsWidget::MakeTexts() {
  // The values fill Texts by position: headline, waiting, invite, contactList. All are strings, so
  // a swapped pair would compile and show in the wrong place. The service's name goes in through
  // %1 and stays out of the translation.
  return {tr("You've started a call from %1").arg(QStringLiteral("<b>Microsoft Teams</b>")),
          tr("Waiting for the participants..."), tr("You can also invite people with"),
          tr("or using your contact list")};
}

SessionStartedWithSlackWidget::SessionStartedWithSlackWidget(QWidget* parent)
    : SessionStartedWithCallWidget("SessionStartedWithSlackWidget", MakeTexts(), parent) {}

SessionStartedWithCallWidget::Texts SessionStartedWithSlackWidget::MakeTexts() {
  // Same field order as the Teams page. In English the headline reads "You've started a call from
  // Slack", with the last word in bold.
  return {tr("You've started a call from %1").arg(QStringLiteral("<b>Slack</b>")),
          tr("Waiting for the participants..."), tr("You can also invite people with"),
          tr("or using your contact list")};
}
