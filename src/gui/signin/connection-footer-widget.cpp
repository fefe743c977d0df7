/*
 * Lays out the strip with the settings button on the left and the version on the right. The
 * button's hover look is done by hand: an event filter on it records whether the pointer is inside
 * and swaps between two icons that ApplyTheme prepares. A click is sent on as a signal that
 * carries the button itself.
 */
#include "gui/signin/connection-footer-widget.h"

#include <QEvent>
#include <QHBoxLayout>

#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/tintable-icon.h"

ConnectionFooterWidget::ConnectionFooterWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "ConnectionFooterWidget: create";
  settings_ = new QPushButton;
  settings_->setFlat(true);
  settings_->setCursor(Qt::PointingHandCursor);
  settings_->setFocusPolicy(Qt::NoFocus);
  settings_->setIconSize(QSize(20, 20));
  settings_->setFixedSize(28, 28);
  // A flat button's sheet does not change its icon on hover, so Enter and Leave are watched from
  // here.
  settings_->installEventFilter(this);
  connect(settings_, &QPushButton::clicked, this, [this] { emit OpenMenuSignal(settings_); });

  version_ = new QLabel(QStringLiteral("v%1").arg(QString::fromLatin1(kClientVersion)));
  version_->setFont(FontManager::RegularFont(12));
  version_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  auto* inner = new QWidget;
  auto* row = new QHBoxLayout(inner);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(0);
  row->addWidget(settings_, 0, Qt::AlignLeft);
  row->addStretch();
  row->addWidget(version_, 0, Qt::AlignRight);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(inner);
  ApplyTheme();
}

ConnectionFooterWidget::~ConnectionFooterWidget() {
  VLOG(kLogVerbose) << "ConnectionFooterWidget: destroy";
}

void ConnectionFooterWidget::ApplyTheme() {
  const TintableIcon cog(":/icons/cog", QSize(20, 20));
  // Both icons are made again on each theme change, since eventFilter later only picks one of
  // them.
  cog_ = cog.ToThemedIcon(PaletteColor::Icon);
  cogHovered_ = cog.ToThemedIcon(PaletteColor::IconHover);
  // The pointer may rest on the button while the theme changes, and no new Enter event would come
  // to restore the hover icon.
  settings_->setIcon(hovered_ ? cogHovered_ : cog_);
  ColorManager* colors = ColorManager::Instance();
  settings_->setStyleSheet(
      ".QPushButton { border:none; background-color:transparent; outline:none; }");
  version_->setStyleSheet(
      colors->ResolveTokens(".QLabel { background-color:transparent; color:@textSecondary; }"));
  setStyleSheet(colors->ResolveTokens(
      "ConnectionFooterWidget, .QWidget { background-color:@panel; border-top:1px solid "
      "@border; }"));
}

bool ConnectionFooterWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == settings_) {
    if (event->type() == QEvent::Enter) {
      hovered_ = true;
      settings_->setIcon(cogHovered_);
    } else if (event->type() == QEvent::Leave) {
      hovered_ = false;
      settings_->setIcon(cog_);
    }
  }
  // Nothing is consumed here; the base class decides whether the event goes on to the button.
  return ThemedWidget::eventFilter(watched, event);
}
