// The participant list's scroll bar style: the bar it draws is the application style's own, pixel
// for pixel, whatever the size, the slider and the colours, as these change on one bar.

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QScrollBar>

#include "gui/host-session/list-scroll-bar-style.h"
#include "support/widget-app.h"

namespace {

TEST(ListScrollBarStyleTest, DrawsWhatTheApplicationStyleDraws) {
  ASSERT_NE(testsupport::App(), nullptr);
  ListScrollBarStyle style;
  QScrollBar cached(Qt::Vertical);
  cached.setStyle(&style);
  QScrollBar plain(Qt::Vertical);
  const struct {
    Qt::Orientation orientation;
    QSize size;
    int maximum, page, value;
    QColor button;  // invalid: the application's palette
  } kCases[] = {
      {Qt::Vertical, {14, 700}, 5000, 700, 0, {}},
      {Qt::Vertical, {14, 700}, 5000, 700, 2500, {}},
      {Qt::Vertical, {14, 700}, 300, 700, 300, {}},  // a slider longer than a band
      {Qt::Vertical, {14, 700}, 100000, 700, 50000, {}},  // a slider shorter than a band
      {Qt::Vertical, {14, 450}, 5000, 450, 1000, {}},  // another size: another groove
      {Qt::Vertical, {14, 450}, 5000, 450, 1000, QColor(40, 44, 52)},  // other colours
      {Qt::Vertical, {14, 450}, 5000, 450, 1000, {}},  // and back
      {Qt::Horizontal, {600, 14}, 2000, 600, 700, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " value "
                                    << c.value << " of " << c.maximum);
    for (QScrollBar* bar : {&cached, &plain}) {
      bar->setOrientation(c.orientation);
      bar->resize(c.size);
      bar->setRange(0, c.maximum);
      bar->setPageStep(c.page);
      bar->setValue(c.value);
      QPalette palette = QApplication::palette();
      if (c.button.isValid()) {
        palette.setColor(QPalette::Button, c.button);
        palette.setColor(QPalette::Window, c.button.darker(120));
      }
      bar->setPalette(palette);
    }
    const QImage seen = cached.grab().toImage(), expected = plain.grab().toImage();
    ASSERT_EQ(seen.size(), expected.size());
    EXPECT_EQ(seen, expected);
  }
}

}  // namespace
