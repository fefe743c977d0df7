#pragma once

#include <Qt>

// The session commands' button numbers: left 1, middle 2, right 3; 0 for a button that is not
// forwarded.
inline int MouseButtonCode(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return 1;
    case Qt::MiddleButton:
      return 2;
    case Qt::RightButton:
      return 3;
    default:
      return 0;
  }
}
