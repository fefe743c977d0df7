#pragma once

// Helpers of the presence tests: the core's Service pipe
// served in the test, and the modal boxes that a failed presence reply raises.

#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>

#include <json/value.h>

#include "support/log-capture.h"
#include "support/private-display.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

class StatusProfileWidget;

// Texts in the failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace maintest {

using testsupport::App;

// A reply of the core to a presence request, as the main window hands it on.
Json::Value ContactReply(const std::string& action, const std::string& status,
                         const std::string& user_status);
// The presence the core confirmed.
void ConfirmPresence(StatusProfileWidget* presence, const std::string& user_status);

// The in-call document as the signal carries it, described as the recorder does.
QString InCallLine(const std::string& state, const std::string& old_state, bool swaping = false,
                   bool rating = false, bool swaping_from_host = false);
QString SetStatusLine(const std::string& user_status);

// Runs `inspect` once a modal message box is up (from the event loop that shows it): gives
// its title and text and closes it with its first button.
struct SeenBox {
  QString title;
  QString text;
  bool seen = false;
};
void CloseNextModalBox(SeenBox* seen);

// The presence state with the core's Service pipe served in the test, every signal recorded
// and the log captured; a fresh instance for every test.
class PresenceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The compact messages the core has received, sorted (each has its own connection, so the
  // arrival order is not the sending order); waits for `count` first.
  std::vector<std::string> CoreMessages(std::size_t count);

  StatusProfileWidget* presence_ = nullptr;
  testsupport::RecordingPipe core_{"Velnor_Service_CP"};
  testsupport::SignalRecorder recorder_;
  testsupport::LogCapture logs_;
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
