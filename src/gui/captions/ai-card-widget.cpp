/*
 * Builds and runs one card window, from its labels and buttons to its closing. The first show
 * starts the arming delay; until it ends the buttons are disabled and a click on a message card
 * does nothing. A card ends by an answer, a click or its expiry, and each of these emits its
 * signal and then calls close(), which also deletes the widget. Placement is remembered in place_
 * so that one move by the window system can be undone.
 */
#include "gui/captions/ai-card-widget.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/capture-exclusion.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/floating-surface.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/push-button.h"

namespace {

// Shared by the cards of the process and read at a card's first show, so a new value does not
// touch a delay already running.
int armDelayMs = AiCardWidget::kArmDelayMs;

QLabel* MakeLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(parent);
  // The sender's name and text are shown literally; automatic format detection could take them for
  // markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  label->setText(text);
  label->setFixedWidth(AiCardWidget::kLabelWidth);
  // A wrapped label's height depends on its width, so the minimum is worked out for the fixed 288
  // pixels, which is kWidth less the two side margins of 44.
  label->setMinimumHeight(label->heightForWidth(AiCardWidget::kLabelWidth));
  return label;
}

PushButton* MakeButton(const QString& text, PushButton::ButtonType type, QWidget* parent) {
  auto* button = new PushButton(text, type, parent);
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoDefault(false);
  button->setFixedHeight(32);
  button->setMinimumWidth(96);
  // Disabled until the timer set in showEvent arms the card.
  button->setEnabled(false);
  return button;
}

}  // namespace

void AiCardWidget::SetArmDelayForTests(int ms) { armDelayMs = ms; }

AiCardWidget::AiCardWidget(const QString& fromName, const QString& text, bool isQuestion,
                           qint64 expiresInMs, QWidget* parent)
    : ThemedWidget(parent), isQuestion_(isQuestion) {
  VLOG(kLogVerbose) << "AiCardWidget: create";
  FloatingSurface::PrepareWindow(this);
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  // close() therefore schedules the deletion, and nobody has to delete a card made without a
  // parent.
  setAttribute(Qt::WA_DeleteOnClose);

  const QString title = isQuestion ? tr("Question from %1's AI app").arg(fromName)
                                   : tr("Message from %1's AI app").arg(fromName);
  titleLabel_ = MakeLabel(title, FontManager::BoldFont(13), this);
  titleLabel_->setObjectName(QStringLiteral("title"));
  textLabel_ = MakeLabel(text, FontManager::RegularFont(13), this);
  textLabel_->setObjectName(QStringLiteral("text"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(44, 44, 44, 44);
  layout->setSpacing(8);
  layout->addWidget(titleLabel_);
  layout->addWidget(textLabel_);
  if (isQuestion) {
    acceptButton_ = MakeButton(tr("Accept"), PushButton::Accent, this);
    refuseButton_ = MakeButton(tr("Refuse"), PushButton::Neutral, this);
    acceptButton_->setObjectName(QStringLiteral("accept"));
    refuseButton_->setObjectName(QStringLiteral("refuse"));
    connect(acceptButton_, &QPushButton::clicked, this, [this] { Answer(true); });
    connect(refuseButton_, &QPushButton::clicked, this, [this] { Answer(false); });
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch();
    row->addWidget(refuseButton_);
    row->addWidget(acceptButton_);
    layout->addSpacing(4);
    layout->addLayout(row);
  }
  setFixedWidth(kWidth);

  // The expiry counts from construction; the manager caps it within a timer's range.
  QTimer::singleShot(static_cast<int>(expiresInMs), this, [this] {
    // The card is the timer's context object, so the timer dies with a card closed earlier. An
    // expired question emits ClosedSignal and no answer.
    emit ClosedSignal();
    close();
  });
  ApplyTheme();
}

AiCardWidget::~AiCardWidget() { VLOG(kLogVerbose) << "AiCardWidget: destroy"; }

void AiCardWidget::Answer(bool accepted) {
  emit AnsweredSignal(accepted);
  close();
}

void AiCardWidget::mousePressEvent(QMouseEvent* event) {
  ThemedWidget::mousePressEvent(event);
  if (!isQuestion_ && armed_) {
    emit ClosedSignal();
    close();
  }
}

void AiCardWidget::paintEvent(QPaintEvent* event) {
  FloatingSurface::Paint(this);
  ThemedWidget::paintEvent(event);
}

void AiCardWidget::showEvent(QShowEvent* event) {
  ThemedWidget::showEvent(event);
  // Done at every show, ahead of the early return; winId() makes sure that a native window exists.
  ExcludeWindowFromCapture(winId());
  // A later show neither restarts the arming delay nor allows another correction of the place.
  if (shownOnce_) return;
  shownOnce_ = true;
  placePending_ = true;
  QTimer::singleShot(armDelayMs, this, [this] {
    armed_ = true;
    if (acceptButton_) acceptButton_->setEnabled(true);
    if (refuseButton_) refuseButton_->setEnabled(true);
  });
}

void AiCardWidget::SetPlace(const QPoint& place) {
  place_ = place;
  move(place);
}

void AiCardWidget::moveEvent(QMoveEvent* event) {
  ThemedWidget::moveEvent(event);
  // A spontaneous event comes from the window system, unlike the one from a move() in this
  // program. Clearing the flag first limits the correction to one, so the card does not fight
  // later moves.
  if (placePending_ && event->spontaneous()) {
    placePending_ = false;
    // Put off until the current event is done. place_ is read when the timer fires, so a SetPlace
    // in between wins.
    QTimer::singleShot(0, this, [this] { move(place_); });
  }
}

void AiCardWidget::resizeEvent(QResizeEvent* event) {
  ThemedWidget::resizeEvent(event);
  FloatingSurface::CutToSurfaceUnlessComposited(this);
}

void AiCardWidget::ApplyTheme() {
  setStyleSheet(ColorManager::Instance()->ResolveTokens(QStringLiteral(
      "AiCardWidget { background-color:transparent; } "
      "QLabel { color:@textPrimary; background-color:transparent; }")));
  update();
}
