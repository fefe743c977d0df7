/*
 * Lays out and drives the floating request popup and its pulsing badge. Exec shows the popup on
 * the primary screen and makes a copy for each other screen, whose buttons are wired to click
 * those of the source. An answer runs through BeginAnswer, which sets the answered flag; hideEvent
 * of ContactAnswerDialog reads that flag and turns an unanswered hide into a No. The flag is
 * cleared by InitializeContact, so a reused popup needs that call before it is shown again.
 */
#include "gui/settings/contact-popup.h"

#include <cmath>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPauseAnimation>
#include <QScreen>
#include <QSequentialAnimationGroup>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/media/sound-effects.h"
#include "gui/app/capture-exclusion.h"
#include "gui/app/config-manager.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/floating-surface.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/on-screen-watch.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"
#include "gui/toolkit/window-activation.h"

namespace {

// The rows of the shortcut table that answer a popup.
constexpr int kAcceptShortcut = 4;
constexpr int kIgnoreShortcut = 5;

// Literal colours in place of theme tokens: ApplyTheme resolves nothing for the two answer
// buttons, and they look the same in each theme.
const QString kAcceptSheet = QStringLiteral(
    "QPushButton { background-color: #22c55e; color: #ffffff; border: none; border-radius: 4px; "
    "outline: none; } QPushButton:hover { background-color: #4ade80; } "
    "QPushButton:checked { background-color: #22c55e; } "
    "QPushButton:disabled { background-color: #bbf7d0; }");
const QString kIgnoreSheet = QStringLiteral(
    "QPushButton { background-color: #ef4444; color: #ffffff; border: none; border-radius: 4px; "
    "outline: none; } QPushButton:hover { background-color: #f87171; } "
    "QPushButton:checked { background-color: #ef4444; } "
    "QPushButton:disabled { background-color: #fecaca; }");

// Falls back to 1.0 for a ratio of zero or less, which would otherwise give the pictures below no
// pixels.
qreal PixelRatio(const QWidget* widget) {
  const qreal ratio = widget->devicePixelRatioF();
  return ratio > 0 ? ratio : 1.0;
}

// An SVG resource drawn at `size` logical pixels, sharp at the ratio.
QPixmap RenderResource(const QString& path, const QSize& size, qreal ratio) {
  // Rounded to whole device pixels: 24 logical pixels at a ratio of 1.25 make a picture 30 pixels
  // wide.
  QPixmap picture(QSize(std::lround(size.width() * ratio), std::lround(size.height() * ratio)));
  picture.fill(Qt::transparent);
  QSvgRenderer renderer(path);
  QPainter painter(&picture);
  renderer.render(&painter);
  painter.end();
  // Set only after painting: the renderer fills the whole picture in device pixels, and from here
  // on the picture counts as `size` logical pixels.
  picture.setDevicePixelRatio(ratio);
  return picture;
}

// The headphone at the left of a wider transparent picture: room between icon and text.
QIcon AcceptIcon(qreal ratio) {
  QPixmap picture(QSize(std::lround(22 * ratio), std::lround(16 * ratio)));
  picture.fill(Qt::transparent);
  // Set before painting, unlike in RenderResource, so that the 16 x 16 rectangle below is in
  // logical pixels. At a ratio of 1.5 the picture is 33 x 24 pixels and the headphone takes the
  // left 24, which leaves 6 logical pixels free.
  picture.setDevicePixelRatio(ratio);
  const QPixmap headphone = TintableIcon(QStringLiteral(":/share/headphone"), QSize(16, 16))
                                .ToIcon(Qt::white)
                                .pixmap(QSize(16, 16), ratio);
  QPainter painter(&picture);
  painter.drawPixmap(QRect(0, 0, 16, 16), headphone);
  painter.end();
  return QIcon(picture);
}

QLabel* ShortcutLabel(int id) {
  auto* label =
      new QLabel(ShortcutsManager::Instance()->Sequence(id).toString(QKeySequence::NativeText));
  label->setAlignment(Qt::AlignCenter);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setFont(FontManager::RegularFont(15));
  label->setTextFormat(Qt::PlainText);
  return label;
}

PushButton* AnswerButton(const QString& text, PushButton::ButtonType type, int shortcut,
                         const QString& sheet) {
  auto* button = new PushButton(text, type);
  // QDialog makes its push buttons auto-default, and Enter would then click one of them. Switched
  // off, a stray Enter cannot answer a request that pops up while the user is typing.
  button->setAutoDefault(false);
  button->setDefault(false);
  button->setShortcut(ShortcutsManager::Instance()->Sequence(shortcut));
  button->SetCustomStyleSheet(sheet);
  button->setFixedHeight(32);
  return button;
}

// Returned without a parent: the layout that takes the column in also gives it its owner.
QWidget* ButtonColumn(PushButton* button, QLabel* shortcut) {
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(button);
  layout->addSpacing(5);
  layout->addWidget(shortcut);
  return column;
}

}  // namespace

// The widget is sized for the widest ring, not for the disc, or the ring would be clipped as it
// grows: a diameter of 48 with a growth of 1.5 gives a side of 72. Mouse events pass through to
// what lies below.
ContactPopupBadge::ContactPopupBadge(const QPixmap& icon, const QColor& colour, int diameter,
                                     QWidget* parent, double growth)
    : QWidget(parent), icon_(icon), colour_(colour), diameter_(diameter), growth_(growth) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  const int side = static_cast<int>(diameter * growth);
  setFixedSize(side, side);
}

// The value is stored unclamped, so callers keep it within 0 to 1; beyond that the ring would get
// an alpha out of range. update() only schedules the repaint.
void ContactPopupBadge::SetProgress(double progress) {
  progress_ = progress;
  update();
}

void ContactPopupBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QPointF centre(width() / 2.0, height() / 2.0);
  QColor ring = colour_;
  // With diameter 48 and growth 1.5, progress 0 gives radius 24 at half opacity, hidden behind the
  // disc; 0.5 gives radius 30 at 0.25; 1 gives radius 36, fully transparent.
  ring.setAlphaF(static_cast<float>((1 - progress_) * 0.5));
  const double ringRadius = ((growth_ - 1) * progress_ + 1) * diameter_ / 2.0;
  painter.setBrush(ring);
  painter.drawEllipse(centre, ringRadius, ringRadius);
  painter.setBrush(colour_);
  painter.drawEllipse(centre, diameter_ / 2.0, diameter_ / 2.0);
  // The target is measured in logical pixels and the source in device pixels. A 24 pixel icon made
  // at ratio 1.5 has 36 x 36 pixels, and mixing the two units would scale or crop it.
  const QSizeF iconSize = icon_.deviceIndependentSize();
  painter.drawPixmap(
      QRectF(centre - QPointF(iconSize.width() / 2, iconSize.height() / 2), iconSize), icon_,
      QRectF(icon_.rect()));
}

ContactListItemDialogAbstract::ContactListItemDialogAbstract(QWidget* parent)
    : ThemedDialog(parent) {
  VLOG(kLogVerbose) << "ContactListItemDialogAbstract: create";
  // Flags first: changing them later would make the native window afresh, without its marks.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_NativeWindow);
  setFixedSize(356, 456);
  FloatingSurface::PrepareWindow(this);
  ExcludeWindowFromCapture(winId());
  // The next call may show the popup again at once, and is answered with its shortcuts.
  ShownWindowActivation::Install(this);

  const qreal ratio = PixelRatio(this);
  // The width of 300 is what the layout margins leave: 356 - 2 * 28. The name set here stands in
  // until InitializeContact supplies a contact.
  header_ = new AvatarWidget(QSize(300, 200), false);
  header_->SetName(QStringLiteral("VELNOR"), Qt::transparent, true);
  header_->setFixedHeight(200);
  header_->SetTopCornerRadius(12, 0);

  nameLabel_ = new ElidedLabel;
  nameLabel_->setAlignment(Qt::AlignCenter);
  nameLabel_->setTextFormat(Qt::PlainText);
  nameLabel_->setFont(FontManager::BoldFont(15));

  text_ = new QLabel;
  text_->setTextFormat(Qt::PlainText);
  text_->setFont(FontManager::RegularFont(13));
  text_->setContentsMargins(0, 0, 0, 0);
  text_->setAlignment(Qt::AlignCenter);

  layout_ = new QVBoxLayout;
  layout_->setAlignment(Qt::AlignTop);
  layout_->setContentsMargins(28, 28, 28, 28);
  layout_->setSpacing(0);

  acceptShortcut_ = ShortcutLabel(kAcceptShortcut);
  accept_ = AnswerButton(tr("Accept"), PushButton::Accent, kAcceptShortcut, kAcceptSheet);
  accept_->SetButtonIcon(AcceptIcon(ratio));
  accept_->setIconSize(QSize(22, 16));
  QWidget* acceptColumn = ButtonColumn(accept_, acceptShortcut_);

  ignoreShortcut_ = ShortcutLabel(kIgnoreShortcut);
  ignore_ = AnswerButton(tr("Ignore"), PushButton::Neutral, kIgnoreShortcut, kIgnoreSheet);
  ignore_->SetButtonIcon(
      TintableIcon(QStringLiteral(":/icons/x_mark"), QSize(20, 20)).ToIcon(Qt::white));
  ignore_->setIconSize(QSize(20, 20));
  QWidget* ignoreColumn = ButtonColumn(ignore_, ignoreShortcut_);

  auto* buttonRow = new QWidget;
  // The leading dot limits the rule to plain QWidget objects, which covers the row and its two
  // columns but not the buttons and labels inside them.
  buttonRow->setStyleSheet(QStringLiteral(".QWidget{background-color: transparent;}"));
  auto* rowLayout = new QHBoxLayout(buttonRow);
  rowLayout->setContentsMargins(20, 0, 20, 0);
  rowLayout->setSpacing(10);
  rowLayout->addWidget(acceptColumn);
  rowLayout->addWidget(ignoreColumn);

  layout_->addWidget(header_, 0, Qt::AlignHCenter);
  layout_->addSpacing(36);
  layout_->addWidget(nameLabel_);
  layout_->addSpacing(12);
  layout_->addWidget(text_, 0, Qt::AlignHCenter);
  layout_->addStretch();
  layout_->addWidget(buttonRow);
  layout_->addSpacing(12);
  // Hands the layout and the widgets in it, created without a parent, over to the popup.
  setLayout(layout_);

  badge_ = new ContactPopupBadge(
      RenderResource(QStringLiteral(":/velnor/v_shape"), QSize(24, 24), ratio),
      QColor(QStringLiteral("#7848df")), 48, this, 1.5);
  // The badge lies outside the layout and is centred on the lower edge of the picture. Its side is
  // 72, so x is (356 - 72) / 2 = 142; the edge is at 28 + 200 = 228, so y is 228 - 36 = 192. The
  // spacing of 36 below the picture makes room for its lower half. A change to the popup size,
  // margins, header height or badge size moves these numbers too.
  badge_->move(142, 192);
  badge_->raise();

  auto* pulse = new QVariantAnimation(this);
  pulse->setStartValue(0.0);
  pulse->setEndValue(1.0);
  pulse->setDuration(750);
  pulse->setEasingCurve(QEasingCurve::InOutQuad);
  connect(pulse, &QVariantAnimation::valueChanged, badge_,
          [badge = badge_](const QVariant& value) { badge->SetProgress(value.toDouble()); });
  // The group takes over the pulse. One round lasts 750 + 1000 = 1750 ms, and a loop count of -1
  // repeats it without end.
  auto* group = new QSequentialAnimationGroup(this);
  group->addAnimation(pulse);
  group->addPause(1000);
  group->setLoopCount(-1);
  // The pulse runs while the badge can be seen: a popup made in advance and kept hidden
  // would otherwise tick every frame for as long as it lives.
  auto* watch = new OnScreenWatch(badge_);
  const auto sync = [group, watch] {
    // Stopped is the state before the first start, since the endless group does not finish by
    // itself. Later changes pause and resume it, so the pulse goes on from where it was.
    const auto state = group->state();
    if (watch->OnScreen()) {
      if (state == QAbstractAnimation::Stopped) group->start();
      if (state == QAbstractAnimation::Paused) group->resume();
    } else if (state == QAbstractAnimation::Running) {
      group->pause();
    }
  };
  connect(watch, &OnScreenWatch::Changed, group, sync);
  // Changed reports only later changes, so the state at this moment is applied by hand.
  sync();

  ApplyTheme();
}

ContactListItemDialogAbstract::~ContactListItemDialogAbstract() {
  VLOG(kLogVerbose) << "ContactListItemDialogAbstract: destroy";
  // Copies hold a pointer back to this popup and can answer only through its buttons, so they must
  // not stay on screen without it.
  DeleteCopies();
}

// Clears the answer of the previous request. The accept button is left as it is, and BeginAnswer
// may have disabled it, so the Initialize of a popup class has to enable it again.
void ContactListItemDialogAbstract::InitializeContact(const QString& email, const QString& name) {
  VLOG(kLogInfo) << "ContactListItemDialogAbstract: initialization of contact item";
  email_ = email;
  name_ = name;
  nameLabel_->SetText(name);
  answered_ = false;
  header_->SetUser(email, name, Qt::transparent, true);
}

bool ContactListItemDialogAbstract::BeginAnswer(bool yes) {
  // Set before the visibility test. On Escape, QDialog hides the popup first, and a
  // ContactAnswerDialog says No from its hideEvent; the rejected signal then calls the No slot,
  // which finds the popup invisible and stops here. One Escape thus gives one NoSignal.
  answered_ = true;
  if (!isVisible()) return false;
  if (yes) accept_->setEnabled(false);
  return true;
}

void ContactListItemDialogAbstract::Hide() {
  VLOG(kLogVerbose) << "ContactListItemDialogAbstract: hide";
  DeleteCopies();
  // Must come before hide(), whose hideEvent would otherwise report the unanswered popup as a No.
  answered_ = true;
  hide();
}

void ContactListItemDialogAbstract::Exec() {
  VLOG(kLogVerbose) << "ContactListItemDialogAbstract: exec";
  QScreen* primary = QGuiApplication::primaryScreen();
  // A copy shows only itself; without this test it would make copies of its own.
  if (source_) {
    ShowOnScreen(primary, false);
    return;
  }
  const QList<QScreen*> screens = QGuiApplication::screens();
  // Only this call may ring, so several screens still give one sound. With three screens, one
  // popup and two copies are shown.
  ShowOnScreen(primary, true);
  for (QScreen* screen : screens) {
    if (screen == primary) continue;
    ContactListItemDialogAbstract* copy = Clone();
    // Before the copy is shown, so that it appears with the source's texts and its buttons already
    // lead to the source.
    AttachCopy(copy);
    copies_.append(copy);
    copy->ShowOnScreen(screen, false);
  }
  if (!copies_.isEmpty()) {
    // The popup on the primary screen keeps the focus, and with it the buttons' shortcuts.
    raise();
    activateWindow();
  }
}

void ContactListItemDialogAbstract::ShowOnScreen(QScreen* screen, bool may_ring) {
  bool ring = false;
  // The popup classes set this dynamic property in their constructors. A popup without it yields
  // an empty string and stays silent, and the setting is not even read.
  const QString type = property("type").toString();
  if (may_ring && (type == QLatin1String("JoinSessionDialog") ||
                   type == QLatin1String("JoinSessionRequestDialog"))) {
    ring = ConfigManager::Instance()->BoolSetting("misc", "notify_with_sound");
  }
  CenterOnScreen(this, screen);
  // Corner preference: the window manager rounds nothing here. Topmost: the window flag.
  show();
  raise();
  if (ring) SoundEffects::Instance()->Play(SoundEffects::Alert, true);
}

void ContactListItemDialogAbstract::CenterOnScreen(QWidget* widget, QScreen* screen) {
  if (!screen) return;
  // The screen's own origin is added, as screens share one coordinate space. For a 1920 x 1080
  // screen starting at x = 1920, the 356 x 456 popup goes to 1920 + 782 = 2702 and 312.
  const QRect area = screen->geometry();
  widget->move(area.x() + (area.width() - widget->width()) / 2,
               area.y() + (area.height() - widget->height()) / 2);
}

void ContactListItemDialogAbstract::AttachCopy(ContactListItemDialogAbstract* copy) {
  copy->source_ = this;
  copy->CopyStateFrom(this);
  // Cuts the answers the copy connected to itself when it was constructed; otherwise it would
  // raise its own signals beside the source's.
  disconnect(copy->accept_, &QPushButton::clicked, copy, nullptr);
  disconnect(copy->ignore_, &QPushButton::clicked, copy, nullptr);
  disconnect(copy, &QDialog::rejected, copy, nullptr);
  // A "changed" record would otherwise reach RefreshShortcut of the copy and give its button back
  // the shortcut cleared below. The same key on two popups could answer twice or be ambiguous.
  disconnect(ShortcutsManager::Instance(), nullptr, copy, nullptr);
  copy->accept_->setShortcut(QKeySequence());
  copy->ignore_->setShortcut(QKeySequence());
  // click() runs the source's full answer path, which also removes the copies. It does nothing on
  // a disabled button, so a copy cannot accept once the source has disabled its own.
  connect(copy->accept_, &QPushButton::clicked, accept_, &QPushButton::click);
  connect(copy->ignore_, &QPushButton::clicked, ignore_, &QPushButton::click);
  connect(copy, &QDialog::rejected, ignore_, &QPushButton::click);
  // Hiding a copy must not count as a No of its own; its rejection is passed on through the
  // connection above.
  copy->answered_ = true;
}

void ContactListItemDialogAbstract::CopyStateFrom(const ContactListItemDialogAbstract* source) {
  email_ = source->email_;
  name_ = source->name_;
  nameLabel_->SetText(source->nameLabel_->text());
  text_->setText(source->text_->text());
  acceptShortcut_->setText(source->acceptShortcut_->text());
  ignoreShortcut_->setText(source->ignoreShortcut_->text());
  accept_->setEnabled(source->accept_->isEnabled());
  header_->SetUser(email_, name_, Qt::transparent, true);
}

// Can run twice for one hide, from Hide and again from hideEvent; the second run finds an empty
// list. Hiding a copy comes back here on the copy, whose own list is empty.
void ContactListItemDialogAbstract::DeleteCopies() {
  for (ContactListItemDialogAbstract* copy : copies_) {
    copy->answered_ = true;
    copy->Hide();
    // Deferred because the call may come from a click on this very copy: its button clicks the
    // source's, which answers, hides and ends up here while the copy's signal is still being
    // delivered.
    copy->deleteLater();
  }
  copies_.clear();
}

// The record only tells which shortcut changed; the new sequence is read from ShortcutsManager.
// Records of another event or type leave the popup untouched.
void ContactListItemDialogAbstract::RefreshShortcut(const Json::Value& record) {
  const JsonMembers members(record);
  const std::string type = members.String("type", "");
  if (members.String("event", "") != "changed") return;
  int id = -1;
  PushButton* button = nullptr;
  QLabel* label = nullptr;
  if (type == "accept_invitation") {
    id = kAcceptShortcut;
    button = accept_;
    label = acceptShortcut_;
  } else if (type == "ignore_invitation") {
    id = kIgnoreShortcut;
    button = ignore_;
    label = ignoreShortcut_;
  } else {
    return;
  }
  const QKeySequence sequence = ShortcutsManager::Instance()->Sequence(id);
  button->setShortcut(sequence);
  label->setText(sequence.toString(QKeySequence::NativeText));
}

void ContactListItemDialogAbstract::ApplyTheme() {
  // The window itself stays transparent because paintEvent draws the surface.
  setStyleSheet(QStringLiteral("QDialog { background-color: transparent; }"));
  update();
  ColorManager* colors = ColorManager::Instance();
  nameLabel_->SetColor(QColor(colors->Color(TextPrimary)));
  text_->setStyleSheet(colors->ResolveTokens(QStringLiteral(".QLabel { color: @textPrimary; }")));
  const QString secondary =
      colors->ResolveTokens(QStringLiteral(".QLabel { color: @textSecondary; }"));
  acceptShortcut_->setStyleSheet(secondary);
  ignoreShortcut_->setStyleSheet(secondary);
}

void ContactListItemDialogAbstract::paintEvent(QPaintEvent*) {
  FloatingSurface::Paint(this);
}

void ContactListItemDialogAbstract::hideEvent(QHideEvent* event) {
  SoundEffects::Instance()->Stop(SoundEffects::Alert);
  // Copies left on the other screens after an Escape would answer nothing any more.
  DeleteCopies();
  QWidget::hideEvent(event);
}

void ContactListItemDialogAbstract::resizeEvent(QResizeEvent* event) {
  ThemedDialog::resizeEvent(event);
  FloatingSurface::CutToSurfaceUnlessComposited(this);
}

// ---- ContactAnswerDialog ----

ContactAnswerDialog::ContactAnswerDialog(QWidget* parent) : ContactListItemDialogAbstract(parent) {
  // The base popup has no answer slots, so Answer returns false until this call has run.
  ConnectAnswers(this, &ContactAnswerDialog::Yes, &ContactAnswerDialog::No);
  connect(ShortcutsManager::Instance(), &ShortcutsManager::ShortcutSignal, this,
          &ContactAnswerDialog::Shortcuts);
}

void ContactAnswerDialog::Yes() {
  if (!BeginAnswer(true)) return;
  // Hidden before the signal goes out: a receiver may show this popup again for the next request
  // at once, and a Hide after the signal would close that one.
  Hide();
  emit YesSignal();
}

void ContactAnswerDialog::No() {
  if (!BeginAnswer(false)) return;
  Hide();
  emit NoSignal();
}

void ContactAnswerDialog::hideEvent(QHideEvent* event) {
  // Whatever hides an unanswered popup (Escape, a close) is the answer No.
  if (!Answered()) {
    // Marked before the signal, so that a receiver already finds the popup answered. The base call
    // afterwards stops the sound and removes the copies.
    SetAnswered();
    emit NoSignal();
  }
  ContactListItemDialogAbstract::hideEvent(event);
}
