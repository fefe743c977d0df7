#pragma once

#include <QColor>
#include <QIcon>
#include <QSize>
#include <QString>

#include "gui/toolkit/color-manager.h"

// A monochrome icon resource drawn in one colour. Callers re-create their icons in ApplyTheme;
// each tinted picture is drawn once and shared (main thread only).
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

// The icon of a resource file, read once and shared by every widget showing it, with the
// pictures drawn from it (main thread only: resources do not change while the program runs).
QIcon ResourceIcon(const QString& resourcePath);
