/*
 * Themed push buttons: one whose type picks its look, and a pair of halves joined in one
 * container. Both PushButton constructors go through Init, which sets the type's fixed properties,
 * subscribes ApplyTheme to scheme changes and makes the button filter its own events. Mouse moves
 * restart a single-shot timer whose timeout shows the tool tip. A padded icon is a picture drawn
 * from the kept original, and paintEvent redraws it when the screen's scale no longer matches
 * renderedPixelRatio_. SplitButton builds its children and forwards their clicks as its own
 * signals.
 */
#include "gui/toolkit/push-button.h"

#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QToolTip>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"

namespace {

// The @ names are replaced with the scheme's colours each time ApplyTheme runs; the literal white
// stays the same in every scheme.
constexpr char kAccentSheet[] =
    "PushButton { background-color:@accent; color:#ffffff; border:none; border-radius:4px; "
    "outline:none; }PushButton:hover { background-color:@accentHover; }PushButton:checked { "
    "background-color:@accent; color:#ffffff; border:none; border-radius:4px; outline:none; "
    "}PushButton:disabled { background-color:@accentDisabled; }";
constexpr char kNeutralSheet[] =
    "PushButton { background-color:@surface; color:@neutralText; border:1px solid "
    "@neutralBorder; border-radius:6px; padding:4px; outline:none; }PushButton:hover { "
    "background-color:@neutralHoverBg; color:@neutralTextHover; }PushButton:disabled { "
    "background-color:@panel; color:@textSecondary; }";
constexpr char kCriticalSheet[] =
    "PushButton { background-color:@critical; color:#ffffff; border:none; border-radius:4px; "
    "outline:none; }PushButton:hover { background-color:@criticalHover; }PushButton:checked { "
    "background-color:@critical; color:#ffffff; border:none; border-radius:4px; outline:none; "
    "}PushButton:disabled { background-color:@criticalDisabled; }";

// Milliseconds without a mouse move before the tip shows.
constexpr int kToolTipRest = 500;
constexpr int kToolTipFollow = 50;

}  // namespace

PushButton::PushButton(const QString& text, ButtonType type, QWidget* parent)
    : QPushButton(text, parent), paddedIconSize_(-1, -1) {
  VLOG(kLogVerbose) << "PushButton: create";
  Init(type);
}

PushButton::PushButton(ButtonType type, QWidget* parent)
    : QPushButton(parent), paddedIconSize_(-1, -1) {
  VLOG(kLogVerbose) << "PushButton: create";
  Init(type);
}

PushButton::~PushButton() { VLOG(kLogVerbose) << "PushButton: destroy"; }

void PushButton::Init(ButtonType type) {
  // Set before the subscription below, since ApplyTheme picks the sheet by it.
  type_ = type;
  switch (type) {
    case Critical:
      setFixedHeight(24);
      setFont(FontManager::RegularFont(13));
      setFocusPolicy(Qt::NoFocus);
      break;
    case DialogDefault:
      setDefault(true);
      break;
    case Plain:
      // In a QDialog a push button is auto-default unless told otherwise, and Enter could press
      // it. ShortcutPushButton builds on this type and turns focus on again afterwards.
      setAutoDefault(false);
      setDefault(false);
      setFocusPolicy(Qt::NoFocus);
      break;
    default:  // Accent, Neutral and anything unknown
      setFlat(true);
      setCursor(Qt::PointingHandCursor);
      setFixedHeight(36);
      setFont(FontManager::RegularFont(15));
      if (type == Neutral) setFocusPolicy(Qt::NoFocus);
      break;
  }
  ColorManager::Subscribe(this, [this] { ApplyTheme(); }, true);
  // Without tracking, moves arrive only while a mouse button is held, and hovering would never
  // start the tip's timer.
  setAttribute(Qt::WA_MouseTracking, true);
  toolTipTimer_.setSingleShot(true);
  connect(&toolTipTimer_, &QTimer::timeout, this, &PushButton::ShowToolTip);
  installEventFilter(this);
}

void PushButton::SetCustomStyleSheet(const QString& sheet) {
  customStyleSheet_ = sheet;
  ApplyTheme();
}

void PushButton::SetIconPadding(int padding) {
  iconPadding_ = padding;
  // The unpadded size is kept because RenderPaddedIcon widens iconSize(); redrawing for another
  // scale starts from this one and does not add the padding twice.
  paddedIconSize_ = iconSize();
  // No screen has a negative ratio, so this marks the picture as stale and paintEvent draws it if
  // the call below could not, as when no icon is set yet.
  renderedPixelRatio_ = -1.0;
  RenderPaddedIcon();
}

void PushButton::SetButtonIcon(const QIcon& icon) {
  icon_ = icon;
  renderedPixelRatio_ = -1.0;
  if (iconPadding_ <= 0) {
    setIcon(icon);
  } else {
    RenderPaddedIcon();
  }
}

// Draws the icon at the left of a wider transparent pixmap. A 16x16 icon with padding 6 at ratio 2
// gives a pixmap of 44x32 device pixels and an icon size of 22x16.
void PushButton::RenderPaddedIcon() {
  if (icon_.isNull() || iconPadding_ <= 0 || !paddedIconSize_.isValid()) return;
  const qreal ratio = devicePixelRatioF();
  const QPixmap rendered = icon_.pixmap(paddedIconSize_, ratio, QIcon::Normal, QIcon::Off);
  QPixmap padded(static_cast<int>((paddedIconSize_.width() + iconPadding_) * ratio),
                 static_cast<int>(paddedIconSize_.height() * ratio));
  // Set before painting, so that the painter works in logical pixels and the icon keeps its size.
  padded.setDevicePixelRatio(ratio);
  padded.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the pixmap is handed to QIcon.
    QPainter painter(&padded);
    painter.drawPixmap(0, 0, rendered);
  }
  setIcon(QIcon(padded));
  setIconSize(QSize(paddedIconSize_.width() + iconPadding_, paddedIconSize_.height()));
  renderedPixelRatio_ = ratio;
}

void PushButton::paintEvent(QPaintEvent* event) {
  // Another screen's scale, or a new icon: the padded picture is drawn again first.
  if (iconPadding_ > 0 && !icon_.isNull() && devicePixelRatioF() != renderedPixelRatio_) {
    // The setIcon inside asks for another paint; by then the stored ratio matches, so this does
    // not loop.
    RenderPaddedIcon();
  }
  QPushButton::paintEvent(event);
}

bool PushButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this) {
    if (event->type() == QEvent::MouseMove) {
      // Passing from one button to the next while a tip shows: the tip follows at once.
      toolTipTimer_.setInterval(QToolTip::isVisible() ? kToolTipFollow : kToolTipRest);
      // Each move starts the wait again, so the tip appears only once the pointer rests.
      toolTipTimer_.start();
    } else if (event->type() == QEvent::Leave) {
      if (toolTipTimer_.isActive()) toolTipTimer_.stop();
    }
  }
  // Nothing is consumed here: the button still handles its own moves and leaves.
  return QPushButton::eventFilter(watched, event);
}

// An empty tool tip hides the one on show; -1 lets Qt choose the display time from the text's
// length.
void PushButton::ShowToolTip() { QToolTip::showText(QCursor::pos(), toolTip(), this, QRect(), -1); }

void PushButton::ApplyTheme() {
  // A custom sheet wins over the type, also after a scheme change.
  if (!customStyleSheet_.isEmpty()) {
    setStyleSheet(customStyleSheet_);
    return;
  }
  const char* sheet = nullptr;
  switch (type_) {
    case Neutral:
      sheet = kNeutralSheet;
      break;
    case Critical:
      sheet = kCriticalSheet;
      break;
    case DialogDefault:
    case Plain:
      return;  // the holding window's sheet gives the look
    default:
      sheet = kAccentSheet;
      break;
  }
  setStyleSheet(ColorManager::Instance()->ResolveTokens(QString::fromLatin1(sheet)));
}

SplitButton::SplitButton(int height, int primaryWidth, int caretWidth, QWidget* parent)
    : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "SplitButton: create";
  // The container draws the background, not the outer widget.
  setAttribute(Qt::WA_StyledBackground, false);

  primaryButton = new QPushButton();
  primaryButton->setFlat(true);
  primaryButton->setFocusPolicy(Qt::NoFocus);
  primaryButton->setCursor(Qt::PointingHandCursor);
  // The container's margins take 1 px above and below. With height 36, primary 100 and caret 24,
  // the halves are 34 high and the container is 100 + 24 + 3 = 127 wide.
  primaryButton->setFixedSize(primaryWidth, height - 2);
  primaryButton->setIconSize(QSize(16, 16));
  connect(primaryButton, &QPushButton::clicked, this, &SplitButton::PrimaryClickedSignal);

  separator = new QWidget();
  separator->setFixedWidth(1);

  caretButton = new QPushButton();
  caretButton->setFlat(true);
  caretButton->setFocusPolicy(Qt::NoFocus);
  caretButton->setCursor(Qt::PointingHandCursor);
  caretButton->setFixedSize(caretWidth, height - 2);
  caretButton->setIconSize(QSize(12, 12));
  connect(caretButton, &QPushButton::clicked, this, &SplitButton::CaretClickedSignal);

  container = new QWidget();
  container->setObjectName(QStringLiteral("SplitButtonContainer"));
  // Two 1 px margins and the separator.
  container->setFixedSize(primaryWidth + caretWidth + 3, height);
  auto* inner = new QHBoxLayout(container);
  inner->setContentsMargins(1, 1, 1, 1);
  inner->setSpacing(0);
  // Adding the widgets to the container's layout makes them its children, so it owns and deletes
  // them.
  inner->addWidget(primaryButton);
  inner->addWidget(separator);
  inner->addWidget(caretButton);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(container);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

SplitButton::~SplitButton() { VLOG(kLogVerbose) << "SplitButton: destroy"; }

void SplitButton::SetPrimaryToolTip(const QString& text) { primaryButton->setToolTip(text); }

void SplitButton::SetCaretToolTip(const QString& text) { caretButton->setToolTip(text); }

void SplitButton::ClearCaretHover() {
  // The style paints hover from this Qt flag; the pointer's next enter sets it again.
  caretButton->setAttribute(Qt::WA_UnderMouse, false);
  caretButton->update();
}
