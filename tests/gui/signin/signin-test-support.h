#pragma once

// Helpers of the connection window's tests: the application object, a display of the test's own
// for real input, schemes and screenshots.

#include <regex>
#include <set>
#include <string>
#include <vector>

#include <QTimer>
#include <json/value.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "support/fake-browser.h"
#include "support/private-display.h"
#include "support/widget-app.h"

namespace signintest {

using testsupport::App;
using testsupport::SaveScreenshot;
using testsupport::WaitExposed;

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

// The widget's pixels as drawn now.
QImage Render(QWidget* widget);

// A test on an X server of its own (exported, with openbox), so that xdotool's input reaches only
// its windows. ctest runs every test in a process of its own, before any application object.
class OwnDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  bool Xdo(const std::string& arguments) const;
  // Types the text with real key events into the focused window; text outside ASCII, which
  // the server's keymap cannot type, is pasted from the clipboard (xclip) with ctrl+v.
  bool TypeText(const std::string& text) const;
  testsupport::PrivateDisplay display_;
};

// Closes every message box that comes up modal, keeping what it said.
class MessageBoxes : public QObject {
 public:
  struct Shown {
    QString title;
    QString text;
    int icon;
    Qt::TextFormat format;
    int buttons;
  };
  MessageBoxes();
  const std::vector<Shown>& All() const { return shown_; }
  void Clear() { shown_.clear(); }
  // Leaves the next boxes open until Release.
  void Hold(bool hold) { hold_ = hold; }
  // Closes the box held open.
  void Release();

 private:
  void Look();
  QTimer timer_;
  std::vector<Shown> shown_;
  bool hold_ = false;
  QWidget* held_ = nullptr;
};

using testsupport::FakeBrowser;

// Puts `value` into the mirror's section/key as the core would report it.
void SetSetting(const char* section, const char* key, const Json::Value& value);

// Types text into the focused window (xdotool type) and presses keys.
// The browser's addresses without the sign-in nonce each must end with (a fresh one each: a
// repeated or missing nonce fails the test).
inline std::vector<std::string> WithoutNonces(std::vector<std::string> opened) {
  std::set<std::string> nonces;
  const std::regex nonce("&nonce=([0-9a-f]{32})$");
  for (std::string& address : opened) {
    std::smatch found;
    if (!std::regex_search(address, found, nonce)) {
      ADD_FAILURE() << "no nonce: " << address;
      continue;
    }
    EXPECT_TRUE(nonces.insert(found[1]).second) << "nonce used twice: " << address;
    address = address.substr(0, address.size() - found[0].length());
  }
  return opened;
}

}  // namespace signintest
