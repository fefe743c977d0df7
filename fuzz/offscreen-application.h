#pragma once

#include <QApplication>
#include <QByteArray>

namespace fuzz {

// A widgets application on the offscreen platform, made once for the process.
inline void StartOffscreenApplication() {
  static int argc = 1;
  static char name[] = "fuzzer";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() != nullptr) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(argc, argv);
}

}  // namespace fuzz
