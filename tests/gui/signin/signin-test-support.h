#pragma once

// Helpers of the connection window's tests: the application object, a display of the test's own
// for real input, schemes and screenshots.

#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "support/private-display.h"

namespace signintest {

// The process's application object, made on first use.
QApplication* App();

// Switches the colour scheme (1 light, 2 dark) whatever it was.
void SetScheme(int scheme);

struct NamedScheme {
  int scheme;
  const char* name;
};
inline constexpr NamedScheme kSchemes[] = {{1, "light"}, {2, "dark"}};

struct NamedSize {
  int width;
  int height;
  const char* name;
};
inline constexpr NamedSize kSizes[] = {{800, 640, "wide"}, {360, 640, "narrow"}};

// Shows the top-level window and waits until the window manager mapped it and it painted.
bool WaitExposed(QWidget* window);

// The widget's pixels as drawn now.
QImage Render(QWidget* widget);
// Saves the picture as <build>/screenshots/signin-<name>.png; a failure fails the test.
void SaveScreenshot(const QImage& picture, const std::string& name);

// A test on an X server of its own (exported, with openbox), so that xdotool's input reaches only
// its windows. ctest runs every test in a process of its own, before any application object.
class OwnDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  bool Xdo(const std::string& arguments) const;
  testsupport::PrivateDisplay display_;
};

}  // namespace signintest
