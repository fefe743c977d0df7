/*
 * Locates controls by comparing pixels: equal runs on a row give button frames, and departures
 * from a background colour give marks and column edges. EdgesOfRow collects candidate borders,
 * FramedButtons pairs them into rectangles, and LowestRowFirstButton chooses among those. The
 * column from HubChatColumn is the input to HubChatMessages and HubChatButtonRow, which work by
 * fixed offsets without looking at pixels. Nothing is kept between calls.
 */
#include "support/screen-controls.h"

#include <algorithm>
#include <cstdlib>

#include <QColor>

namespace testsupport {

namespace {

// A candidate border on row y, with both end columns included. A run taken as a bottom border is
// marked used, so that it does not also start another button.
struct Edge {
  int y;
  int left;
  int right;
  QRgb colour;
  bool used = false;
};

// The runs of one colour at least `minimum` long on row `y` of `area` whose middle and ends
// differ from the rows above and below.
void EdgesOfRow(const QImage& screen, const QRect& area, int y, std::vector<Edge>* edges) {
  constexpr int kMinimum = 20;
  int x = area.left();
  while (x <= area.right()) {
    const QRgb colour = screen.pixel(x, y);
    int end = x;
    while (end + 1 <= area.right() && screen.pixel(end + 1, y) == colour) ++end;
    if (end - x + 1 >= kMinimum) {
      bool alone = true;
      for (int probe : {x, (x + end) / 2, end}) {
        // The rows above and below must exist, which the caller ensures. For a run from 10 to 49
        // the probes are 10, 29 and 49; inside a filled area the neighbours match and the run is
        // rejected.
        alone = alone && screen.pixel(probe, y - 1) != colour && screen.pixel(probe, y + 1) != colour;
      }
      if (alone) edges->push_back(Edge{y, x, end, colour});
    }
    x = end + 1;
  }
}

}  // namespace

std::vector<QRect> FramedButtons(const QImage& screen, const QRect& area) {
  // Leaves out the screen's first and last rows, since EdgesOfRow reads one row either side: a
  // screen 1080 high is searched from row 1 to 1078.
  const QRect inside = area.intersected(screen.rect().adjusted(0, 1, 0, -1));
  std::vector<Edge> edges;
  for (int y = inside.top(); y <= inside.bottom(); ++y) EdgesOfRow(screen, inside, y, &edges);
  std::vector<QRect> buttons;
  for (size_t top = 0; top < edges.size(); ++top) {
    if (edges[top].used) continue;
    for (size_t bottom = top + 1; bottom < edges.size(); ++bottom) {
      const Edge& a = edges[top];
      Edge& b = edges[bottom];
      // Edges are stored in row order, so nothing further down can match either. A top at row 100
      // accepts a bottom from 120 to 160 and takes the nearest.
      if (b.y - a.y > 60) break;
      if (b.used || b.y - a.y < 20 || b.left != a.left || b.right != a.right ||
          b.colour != a.colour) {
        continue;
      }
      b.used = true;
      buttons.emplace_back(QPoint(a.left, a.y), QPoint(a.right, b.y));
      break;
    }
  }
  std::sort(buttons.begin(), buttons.end(), [](const QRect& a, const QRect& b) {
    return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
  });
  return buttons;
}

QRect LowestRowFirstButton(const QImage& screen, const QRect& area) {
  const std::vector<QRect> buttons = FramedButtons(screen, area);
  if (buttons.empty()) return {};
  const int lowest = buttons.back().center().y();
  QRect first;
  for (const QRect& button : buttons) {
    // Centres may differ a little within one row: with the lowest at 500, those from 496 to 504
    // belong to it.
    if (std::abs(button.center().y() - lowest) > 4) continue;
    if (first.isNull() || button.left() < first.left()) first = button;
  }
  return first;
}

QRect RightmostMark(const QImage& screen, const QRect& band) {
  const QRect inside = band.intersected(screen.rect());
  if (inside.isEmpty()) return {};
  // Each row is compared with its own pixel in the right column, so a line or shade running across
  // the whole band is no mark.
  auto marked = [&](int x) {
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
      if (screen.pixel(x, y) != screen.pixel(inside.right(), y)) return true;
    }
    return false;
  };
  int right = inside.right();
  while (right >= inside.left() && !marked(right)) --right;
  if (right < inside.left()) return {};
  int left = right;
  // With marks in columns 50 and 47, the blanks at 49 and 48 raise gap to 2 and 47 still joins; a
  // third blank column would end the group.
  for (int x = right - 1, gap = 0; x >= inside.left() && gap <= 2; --x) {
    if (marked(x)) {
      left = x;
      gap = 0;
    } else {
      ++gap;
    }
  }
  // Starts inverted so that the first marked pixel sets both; there is one, since column right is
  // marked.
  int top = inside.bottom();
  int bottom = inside.top();
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = left; x <= right; ++x) {
      if (screen.pixel(x, y) == screen.pixel(inside.right(), y)) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

QRect HubChatColumn(const QImage& screen, const QRect& hub, const std::vector<QRect>& covered) {
  const QImage picture = screen.copy(hub);
  if (picture.width() < 4) return {};
  // In the hub's own coordinates, as the picture is.
  const auto hidden = [&](int x, int y) {
    return std::any_of(covered.begin(), covered.end(),
                       [&](const QRect& area) { return area.contains(hub.x() + x, hub.y() + y); });
  };
  const int y = picture.height() / 2;
  // Without a visible background sample there is nothing to compare with, so the search gives up.
  if (hidden(picture.width() - 3, y)) return {};
  const QColor background = picture.pixelColor(picture.width() - 3, y);
  int left = picture.width() - 3;
  while (left > 0 && (hidden(left - 1, y) || picture.pixelColor(left - 1, y) == background)) {
    --left;
  }
  if (left <= 0) return {};
  const QColor edge = picture.pixelColor(left - 1, y);
  int bottom = y;
  for (int row = y + 1; row < picture.height(); ++row) {
    // A covered row neither ends the column nor extends it; bottom stays at the last visible
    // match.
    if (hidden(left - 1, row)) continue;
    if (picture.pixelColor(left - 1, row) != edge) break;
    bottom = row;
  }
  // Back to screen coordinates: a hub at (100, 50), 800 wide, with left 500 and bottom 699 gives x
  // 600, y 50, width 300 and height 700.
  return QRect(hub.x() + left, hub.y(), hub.width() - left, bottom + 1);
}

namespace {
constexpr int kSendZoneMargin = 10;
constexpr int kSendZoneButtons = 28;
constexpr int kSendZoneEditor = 96;
}  // namespace

QRect HubChatMessages(const QRect& chat) {
  // The send zone adds up to 155 px, so a chat 700 high leaves 485 for the messages.
  return chat.adjusted(
      0, 60, 0, -(1 + kSendZoneMargin + kSendZoneButtons + kSendZoneMargin + kSendZoneEditor +
                  kSendZoneMargin));
}

QRect HubChatButtonRow(const QRect& chat) {
  const QRect messages = HubChatMessages(chat);
  // QRect's bottom is the last row inside, so the first 1 steps past it and the second crosses the
  // separator. In a chat from row 0, 700 high, messages end at 544 and the buttons start at 556.
  return QRect(chat.left(), messages.bottom() + 1 + 1 + kSendZoneMargin, chat.width() - 3,
               kSendZoneButtons);
}

bool HasColour(const QImage& picture, const QColor& colour, int distance) {
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor pixel = picture.pixelColor(x, y);
      if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
              std::abs(pixel.blue() - colour.blue()) <=
          distance) {
        return true;
      }
    }
  }
  return false;
}

std::optional<QPoint> WidestButton(const QImage& picture) {
  // One below the minimum, because only a longer run replaces it; among equal runs the topmost,
  // then leftmost, stays.
  int best = 79;
  std::optional<QPoint> centre;
  for (int y = 0; y < picture.height(); ++y) {
    int start = 0;
    // Goes one past the last column so that a run reaching the right edge is closed and measured
    // too.
    for (int x = 1; x <= picture.width(); ++x) {
      const bool same = x < picture.width() && picture.pixel(x, y) == picture.pixel(start, y);
      if (same) continue;
      const QColor colour = picture.pixelColor(start, y);
      const int middle = (start + x) / 2;
      if (x - start > best && colour.hsvSaturation() > 100 && y + 6 < picture.height() &&
          picture.pixel(middle, y + 6) == picture.pixel(start, y)) {
        best = x - start;
        centre = QPoint((start + x) / 2, y);
      }
      start = x;
    }
  }
  return centre;
}

}  // namespace testsupport
