#pragma once

// Helpers of the presence widget's tests: one application object per process, the widget over a
// fresh presence state, and the modal boxes that a failed presence reply raises.

#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>

#include <json/value.h>

#include "gui/app/presence-test-support.h"
#include "support/private-display.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"
#include "support/qt-printers.h"

class PresenceState;
class StatusProfileWidget;

// Texts in the failure messages as text.

namespace maintest {

using testsupport::App;

using presencetest::ConfirmPresence;
using presencetest::ContactReply;
using presencetest::InCallLine;
using presencetest::SetStatusLine;

// Deletes the widget and its presence state, then makes both anew.
StatusProfileWidget* FreshPresence();

// Runs `inspect` once a modal message box is up (from the event loop that shows it): gives
// its title and text and closes it with its first button.
struct SeenBox {
  QString title;
  QString text;
  bool seen = false;
};
void CloseNextModalBox(SeenBox* seen);

// The presence widget over a fresh presence state, with the core's Service pipe served in the
// test, every signal of the widget and of the state recorded and the log captured.
class PresenceTest : public presencetest::CoreAndRecorder {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The recorded lines, less the state's news to the widget (what it shows).
  QStringList Heard() const;

  StatusProfileWidget* presence_ = nullptr;
  PresenceState* state_ = nullptr;
};

// A test on an X display of its own (openbox, exported before the application exists), for
// the real pointer through xdotool; skipped when the application object already exists.
class OwnDisplayPresenceTest : public PresenceTest {
 protected:
  void SetUp() override;
  bool Xdo(const std::string& arguments) const;
  // Moves the pointer to the global point and clicks the left button.
  bool ClickAt(const QPoint& global) const;
  bool MoveTo(const QPoint& global) const;
  testsupport::PrivateDisplay display_;
};

}  // namespace maintest
