#pragma once

// A clipboard manager whose system-clipboard operations are recorded instead of done, and the
// presence it reads, for the protocol tests, which need no X server; and the fixture of the
// tests of the X11 clipboard.

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QString>

#include "gui/app/presence-state.h"
#include "gui/clipboard/clipboard-manager-linux.h"
#include "gui/clipboard/clipboard-manager.h"
#include "support/child-process.h"
#include "support/private-display.h"

namespace cliptest {

// One application per test process: on the offscreen platform, or with `x11` on the display
// that DISPLAY names.
QApplication* App(bool x11 = false);

struct Operation {
  std::string name;  // "write", "clear", "restore", "save", "start", "stop"
  Json::Value description;
  QByteArray bytes;
  std::thread::id thread;
};

class RecordingManager : public ClipboardManager {
 public:
  void StopMonitoring() override { Add(Named("stop")); }
  void StartMonitoring() override { Add(Named("start")); }
  void ReadClipboardChange() override {}
  bool SetClipboardData(const Json::Value& description, const uint8_t* bytes) override;
  // As the real ones: an emptied or restored clipboard is what its owner should see.
  void ClearClipboard() override {
    Add(Named("clear"));
    SetClipboardChanged(false);
  }
  void SaveLocalClipboard() override { Add(Named("save")); }
  void RestoreLocalClipboard() override {
    Add(Named("restore"));
    SetClipboardChanged(false);
  }

  // Writes, clears and restores only, in order.
  std::vector<Operation> Changes() const;
  void ClearRecord();

 private:
  static Operation Named(const char* name) {
    Operation operation;
    operation.name = name;
    return operation;
  }
  void Add(Operation operation);
  mutable std::mutex mutex_;
  std::vector<Operation> operations_;
};

// Enters a call in `state` with the clipboard enabled and `users` participants: the presence
// state gets there as the core and the viewer take it (the core's Service pipe served meanwhile).
void EnterCall(ClipboardManager* manager, PresenceState* presence, const std::string& state,
               int users);

// xclip on CLIPBOARD with `args` on `display`: its standard output once it has ended. The event
// loop runs meanwhile, so that our own selection is served.
std::string Xclip(const testsupport::PrivateDisplay& display, const std::vector<std::string>& args);

// The real manager on a display of the test's own (no window manager), with the messages it
// sends to peers kept in `sent_`, and xclip owners that live until the test ends.
class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override;

  std::string Xclip(const std::vector<std::string>& args) { return cliptest::Xclip(display_, args); }

  // xclip owning CLIPBOARD with `content` (as `target` when one is given, else as xclip offers
  // text) and `more` arguments until the test ends; with a `mime`, once Qt offers it so.
  void XclipOwns(const std::string& content, const std::string& target = {},
                 const QString& mime = {}, const std::vector<std::string>& more = {});
  // The messages sent, for a failure's message.
  std::string Sent() const;

  testsupport::PrivateDisplay display_;
  ClipboardManagerLinux manager_;
  PresenceState presence_;
  std::vector<Json::Value> sent_;
  std::vector<std::unique_ptr<testsupport::ChildProcess>> owners_;
  int runs_ = 0;
};

}  // namespace cliptest
