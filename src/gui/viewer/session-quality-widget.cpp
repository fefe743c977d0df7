/*
 * Shows the current video quality as a text badge on a button and offers the three choices in a
 * popup menu. A menu choice runs through SetQuality, which emits the JSON message and then updates
 * the display, after which the action's handler emits the plain value as well. SelectQuality is
 * the display half alone, for values that must not be announced. Badges are pixmaps with the text
 * colour drawn in, so the current text is kept in badge_text and everything is rendered again when
 * the theme is applied.
 */
#include "gui/viewer/session-quality-widget.h"

#include <climits>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/toolkit/bar-helpers.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"

namespace {

const QSize kBadgeSize(22, 16);

// Anything unknown, the empty string included, gives "SD", matching the fallback entry in
// MarkQuality so that badge and bold entry agree.
QString BadgeOf(const QString& quality) {
  if (quality == QLatin1String("best_image")) return QStringLiteral("HD");
  if (quality == QLatin1String("compromise")) return QStringLiteral("MD");
  return QStringLiteral("SD");
}

// Rounded half away from zero, limited to the int range.
int RoundedSide(double value) {
  // The limits are tested as doubles because converting an out-of-range double to int is
  // undefined. A side of 22 at ratio 1.25 is 27.5 and becomes 28.
  const double rounded = std::round(value);
  if (rounded >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (rounded <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(rounded);
}

}  // namespace

NCSessionQualityWidget::NCSessionQualityWidget(QWidget* parent)
    : ThemedWidget(parent), badge_text(QStringLiteral("HD")) {
  VLOG(kLogVerbose) << "NCSessionQualityWidget: create";
  setAttribute(Qt::WA_StyledBackground, false);
  setFixedSize(34, 28);
  installEventFilter(this);

  quality_button = new PushButton(PushButton::Plain, this);
  quality_button->setIconSize(kBadgeSize);
  quality_button->setFixedSize(size());
  quality_button->setCursor(Qt::PointingHandCursor);

  best_image_action = new QAction(tr("Best image"));
  compromise_action = new QAction(tr("Compromise"));
  best_performance_action = new QAction(tr("Best performance"));

  quality_menu = new Menu(this);
  quality_menu->setFont(FontManager::RegularFont(14));
  connect(quality_menu, &QMenu::aboutToShow, this, &NCSessionQualityWidget::MenuShownSignal);
  quality_menu->addAction(best_image_action);
  quality_menu->addAction(compromise_action);
  quality_menu->addAction(best_performance_action);

  auto* layout = new QHBoxLayout(this);
  layout->setAlignment(Qt::AlignLeft);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(quality_button);

  connect(quality_button, &QPushButton::clicked, this, &NCSessionQualityWidget::ShowMenu);
  const std::pair<QAction*, QString> entries[] = {
      {best_image_action, QStringLiteral("best_image")},
      {compromise_action, QStringLiteral("compromise")},
      {best_performance_action, QStringLiteral("best_performance")}};
  for (const auto& [action, value] : entries) {
    // The init-capture gives each handler its own copy of the string, which has to outlive the
    // local array.
    connect(action, &QAction::triggered, this, [this, value = value] {
      SetQuality(value);
      emit OutSessionQualitySignal(value);
    });
  }
  // Has to come last: it styles the button and sets icons on the actions, so all of them must
  // exist by now.
  ApplyTheme();
}

NCSessionQualityWidget::~NCSessionQualityWidget() {
  VLOG(kLogVerbose) << "NCSessionQualityWidget: destroy";
  // The entries have no parent: the menu only refers to them.
  delete best_image_action;
  delete compromise_action;
  delete best_performance_action;
}

QList<QAction*> NCSessionQualityWidget::Entries() const {
  return {best_image_action, compromise_action, best_performance_action};
}

// The message goes out before the display changes, so directly connected receivers run while the
// old badge is still shown. The value is not checked: an unknown one is sent as it is and
// displayed as best performance.
void NCSessionQualityWidget::SetQuality(const QString& quality) {
  Json::Value message(Json::objectValue);
  message["type"] = "session_quality";
  message["quality"] = quality.toStdString();
  emit OutMessageSignal(message);
  SelectQuality(quality);
}

// Also closes the menu if it is open, so a value set from outside ends a choice in progress.
void NCSessionQualityWidget::SelectQuality(const QString& quality) {
  MarkQuality(quality);
  quality_menu->close();
}

void NCSessionQualityWidget::MarkQuality(const QString& quality) {
  // All entries go back to the regular font first, which leaves exactly one bold afterwards.
  for (QAction* action : Entries()) action->setFont(FontManager::RegularFont(14));
  QAction* marked = quality == QLatin1String("best_image")   ? best_image_action
                    : quality == QLatin1String("compromise") ? compromise_action
                                                             : best_performance_action;
  marked->setFont(FontManager::BoldFont(14));
  SetBadge(BadgeOf(quality));
}

// Returns the display to best image without emitting anything and, unlike SelectQuality, without
// closing the menu.
void NCSessionQualityWidget::ResetQualityMenu() {
  best_image_action->setFont(FontManager::BoldFont(14));
  compromise_action->setFont(FontManager::RegularFont(14));
  best_performance_action->setFont(FontManager::RegularFont(14));
  SetBadge(QStringLiteral("HD"));
}

void NCSessionQualityWidget::SetPresenterName(const QString& name) {
  setToolTip(name.isEmpty() ? tr("Change the video quality")
                            : tr("Change the video quality of %1's screen").arg(name.toHtmlEscaped()));
}

// An empty result is passed on by both callers below, and MarkQuality then shows it as best
// performance with "SD".
QString NCSessionQualityWidget::ConfiguredQuality() {
  const Json::Value value = ConfigManager::Instance()->Setting("native_client", "session_quality");
  return value.isString() ? QString::fromStdString(value.asString()) : QString();
}

void NCSessionQualityWidget::ApplyConfiguredQuality() { SetQuality(ConfiguredQuality()); }

void NCSessionQualityWidget::ShowConfiguredQuality() { SelectQuality(ConfiguredQuality()); }

void NCSessionQualityWidget::SetBadge(const QString& text) {
  badge_text = text;
  const QColor colour(ColorManager::Instance()->Color(TextPrimary));
  quality_button->SetButtonIcon(QIcon(RenderTextBadge(text, colour, kBadgeSize)));
}

// Starts at the box height and steps down until the text fits in both directions. For a 22 by 16
// box it measures 16 down to 7 and settles for 6 unmeasured. A box of height 6 or less skips the
// loop and returns its own height, so the result can be 0.
int NCSessionQualityWidget::BadgePixelSize(const QString& text, const QSize& size) {
  QFont font = FontManager::BoldFont(14);
  int pixelSize = size.height();
  while (pixelSize > 6) {
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= size.width() && metrics.height() <= size.height()) break;
    --pixelSize;
  }
  return pixelSize;
}

QPixmap NCSessionQualityWidget::RenderTextBadge(const QString& text, const QColor& colour,
                                                const QSize& size) {
  const double ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  // The pixmap is sized in device pixels but painted in logical ones: a 22 by 16 badge at ratio
  // 1.5 has 33 by 24 pixels, and the ratio set on it lets the text be laid out in 22 by 16. The
  // ratio must be set before the painter opens.
  QPixmap pixmap(RoundedSide(size.width() * ratio), RoundedSide(size.height() * ratio));
  pixmap.setDevicePixelRatio(ratio);
  // A new pixmap's content is undefined until it is filled.
  pixmap.fill(Qt::transparent);
  QFont font = FontManager::BoldFont(14);
  // QFont rejects a pixel size of 0, which BadgePixelSize returns for a box without height.
  font.setPixelSize(std::max(1, BadgePixelSize(text, size)));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(QRect(0, 0, size.width(), size.height()), Qt::AlignCenter, text);
  return pixmap;
}

void NCSessionQualityWidget::ShowMenu() {
  // exec blocks in its own event loop until the menu closes, so the hover is cleared only after
  // that.
  quality_menu->exec(MenuPointBelow(this, quality_menu));
  ClearButtonHover(quality_button);
}

bool NCSessionQualityWidget::eventFilter(QObject* watched, QEvent* event) {
  // The menu is a popup window of its own and would stay on screen when the widget beneath it is
  // hidden.
  if (watched == this && event->type() == QEvent::Hide && quality_menu->isVisible()) {
    quality_menu->hide();
  }
  return ThemedWidget::eventFilter(watched, event);
}

void NCSessionQualityWidget::ApplyTheme() {
  quality_button->SetCustomStyleSheet(SetControlButtonStyle(QStringLiteral("PushButton")));
  SetBadge(badge_text);
  const QColor colour(ColorManager::Instance()->Color(TextPrimary));
  best_image_action->setIcon(QIcon(RenderTextBadge(QStringLiteral("HD"), colour, kBadgeSize)));
  compromise_action->setIcon(QIcon(RenderTextBadge(QStringLiteral("MD"), colour, kBadgeSize)));
  best_performance_action->setIcon(
      QIcon(RenderTextBadge(QStringLiteral("SD"), colour, kBadgeSize)));
}
