/*
 * Gives the tests keyboard and pointer input through xdotool, a record of message boxes and a way
 * to change settings. MessageBoxes polls with a timer, which also fires inside a modal box's own
 * event loop, so a box opened by a blocking call is noted and closed without help from the caller.
 */
#include "signin-test-support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QMessageBox>
#include <QAbstractButton>
#include <cstdlib>

#include <QWindow>

#include "gui/app/config-manager.h"
#include "gui/toolkit/color-manager.h"
#include "support/process-events.h"
#include "support/test-env.h"
#include "support/widget-app.h"

namespace signintest {

void SetScheme(int scheme) {
  ColorManager* colors = ColorManager::Instance();
  if (colors->Scheme() != scheme) colors->SetScheme(scheme);
}

QImage Render(QWidget* widget) {
  widget->ensurePolished();
  return widget->grab().toImage();
}

void OwnDisplayTest::SetUp() {
  testsupport::StartOwnDisplay(display_);
  if (IsSkipped() || HasFatalFailure()) return;
  App();
}

bool OwnDisplayTest::Xdo(const std::string& arguments) const {
  // The arguments pass through a shell, so file names in them need quoting.
  return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
}

MessageBoxes::MessageBoxes() {
  App();
  timer_.setInterval(10);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
  timer_.start();
}

void MessageBoxes::Look() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  // A held box stays up across many 10 ms ticks and must be recorded once.
  if (!box || box == held_ || !box->isVisible()) return;
  shown_.push_back({box->windowTitle(), box->text(), static_cast<int>(box->icon()),
                    box->textFormat(), static_cast<int>(box->standardButtons())});
  if (hold_) {
    held_ = box;
    return;
  }
  box->done(0);
}

void MessageBoxes::Release() {
  if (held_) held_->hide();
  if (auto* box = qobject_cast<QMessageBox*>(held_)) box->done(0);
  // hold_ keeps its value here, so the next box is held as well.
  held_ = nullptr;
}

void SetSetting(const char* section, const char* key, const Json::Value& value) {
  Json::Value record(Json::objectValue);
  record["configuration_type"] = section;
  record["configuration_key"] = key;
  record["configuration_value"] = value;
  ConfigManager::Instance()->ApplySetting(record);
}

bool OwnDisplayTest::TypeText(const std::string& text) const {
  static int count = 0;
  const std::string file = testsupport::Dirs().root + "/typed-" + std::to_string(++count);
  // Going through a file keeps the text out of the shell command, so o'brien needs no escaping.
  testsupport::WriteFile(file, text);
  // The cast matters where char is signed: 0xE2, the first byte of a typographic apostrophe, would
  // be -30 and count as ASCII. Such text is pasted from the clipboard instead of typed.
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return Xdo("type --delay 5 --file '" + file + "'");
  return display_.Status("xclip -selection clipboard -i '" + file + "' >/dev/null 2>&1") == 0 &&
         Xdo("key ctrl+v");
}

}  // namespace signintest
