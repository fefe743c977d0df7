#pragma once

#include <string>

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "gui/toolkit/color-manager.h"
#include "support/widget-app.h"

// Light and dark, for widget tests that link the toolkit.
namespace testsupport {

// 1 light, 2 dark.
inline void SetScheme(int scheme) {
  ColorManager* colors = ColorManager::Instance();
  if (colors->Scheme() != scheme) colors->SetScheme(scheme);
}

struct NamedScheme {
  int scheme;
  const char* name;
};
inline constexpr NamedScheme kSchemes[] = {{1, "light"}, {2, "dark"}};

// The widget as drawn now, saved as a screenshot under `name`.
inline void SaveRendered(QWidget* widget, const std::string& name) {
  widget->ensurePolished();
  EXPECT_TRUE(SaveScreenshot(widget->grab().toImage(), name));
}

}  // namespace testsupport
