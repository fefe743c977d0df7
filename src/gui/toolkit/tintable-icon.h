#pragma once

#include <QColor>
#include <QIcon>
#include <QSize>
#include <QString>

#include "gui/toolkit/color-manager.h"

// A monochrome icon resource drawn in one colour. Nothing is cached: callers re-create their
// icons in ApplyTheme.
class TintableIcon {
 public:
  TintableIcon(const QString& resourcePath, const QSize& size)
      : resourcePath_(resourcePath), size_(size) {}

  // Every pixel keeps its alpha and takes the colour; empty for a missing resource.
  QIcon ToIcon(const QColor& color) const;
  QIcon ToThemedIcon(PaletteColor color) const;

 private:
  QString resourcePath_;
  QSize size_;
};
