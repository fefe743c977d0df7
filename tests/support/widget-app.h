#pragma once

// What every widget test needs: the process's one QApplication, windows shown and exposed by the
// X server, and screenshots kept in the build's screenshots folder for a person to look at.

#include <string>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QRect>

class QWidget;

namespace testsupport {

// The process's QApplication, made by the first test that needs it and kept to the end (Qt
// allows one per process); it binds to the display exported when it is made. Null when another
// kind of application object (a QCoreApplication) runs already.
QApplication* App();
// The same, made on Qt's offscreen platform when it is made here: for tests that need no display.
QApplication* OffscreenApp();

// True once `window` is shown and the X server has exposed it.
bool Exposed(const QWidget* window);
// Shows the top-level `window` and runs the event loop until the window manager has mapped it
// and it has painted.
bool WaitExposed(QWidget* window);

// The primary screen as the X server holds it (what the window manager and compositor drew), or
// the part `area` of it; a null image without a screen.
QImage ScreenShot();
QImage ScreenShot(const QRect& area);
// Saves `picture` as <build>/screenshots/<name>.png; a failure fails the test.
bool SaveScreenshot(const QImage& picture, const std::string& name);

// Base64 of a PNG of that size in one colour, as peers send pictures.
std::string PngBase64(int width, int height, const QColor& colour = Qt::red);

}  // namespace testsupport
