/*
 * Places widgets on the primary screen and scales sizes. Each placement call reads the screen
 * afresh, so a changed resolution counts from the next call on. MoveToTopCenter and
 * FitToPrimaryScreen take the full geometry, while CenterOnPrimaryScreen takes the available area,
 * which leaves out panels, and does nothing without a screen.
 */
#include "gui/toolkit/utils.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QGuiApplication>
#include <QScreen>

namespace {

Utils* instance = nullptr;

QScreen* Primary() { return QGuiApplication::primaryScreen(); }

}  // namespace

Utils* Utils::Instance() {
  if (!instance) instance = new Utils();
  return instance;
}

Utils::Utils() = default;

Utils::~Utils() = default;

bool Utils::GetPrimaryScreenGeometry(QRect& geometry) {
  Instance();
  QScreen* screen = Primary();
  // Without a screen the caller gets an empty rectangle.
  geometry = screen ? screen->geometry() : QRect();
  return true;
}

void Utils::MoveToTopCenter(QWidget* widget) {
  QRect screen;
  GetPrimaryScreenGeometry(screen);
  widget->move(screen.center().x() - widget->width() / 2, screen.top());
}

// One eighteenth of the screen as margin on every side at any pixel ratio: Qt's geometry is
// already logical, so it is not divided by the ratio a second time.
void Utils::FitToPrimaryScreen(QWidget* widget) {
  QRect screen;
  GetPrimaryScreenGeometry(screen);
  // Asking for the id creates the native window, so the geometry goes to an existing one.
  widget->winId();
  constexpr double d = 18.0;
  // On 1920x1080 this gives x 106, y 60 and a size of 1706x960; the casts drop the fractions.
  widget->setGeometry(static_cast<int>(screen.x() + screen.width() / d),
                      static_cast<int>(screen.y() + screen.height() / d),
                      static_cast<int>(screen.width() * 16 / d),
                      static_cast<int>(screen.height() * 16 / d));
}

void Utils::CenterOnPrimaryScreen(QWidget* widget) {
  Instance();
  QScreen* screen = Primary();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const QSize frame = widget->frameGeometry().size();
  // A frame 1200 wide on an area from 0 to 999 would start at 499 - 600 = -101, so the left edge,
  // 0, wins.
  widget->move(std::max(available.left(), available.center().x() - frame.width() / 2),
               std::max(available.top(), available.center().y() - frame.height() / 2));
}

QSize Utils::ScaleSize(const QSize& size, double factor) {
  const auto scale = [factor](int side) {
    // Clamped while still a double, since converting one outside the int range is undefined.
    const double scaled = std::round(static_cast<double>(side) * factor);
    return static_cast<int>(std::clamp(scaled, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
  };
  return QSize(scale(size.width()), scale(size.height()));
}
