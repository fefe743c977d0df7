// The device error report as the interface hears it: velnor-gui's Application pipe server turns
// it into one signal.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "audio-test-support.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/json-meta-type.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/sentry-util-gui.h"
#include "support/signal-recorder.h"

using namespace audiotest;

namespace {

class RefusingCapture : public AudioFormatCheck {
 public:
  bool Supports(bool capture, const std::string&, uint32_t, uint16_t) override {
    return !capture;
  }
};

using InterfaceReportTest = AudioPulseTest;

TEST_F(InterfaceReportTest, ARefusedMicrophoneGivesOneInputDeviceErrorSignal) {
  int argc = 1;
  char name[] = "audio_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  RegisterJsonMetaType();
  auto server = std::make_unique<ApplicationIPCServer>();
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(server.get());
  server->StartListening(false);
  {
    DeviceUnderTest dut(std::make_shared<RefusingCapture>());
    ASSERT_EQ(0, dut.device->SelectRecordingDevice("mic", "Microphone"));
    EXPECT_EQ(-1, dut.device->InitRecording());
    ASSERT_TRUE(recorder.WaitFor("AudioInputDeviceError()"));
    EXPECT_EQ(0, dut.device->InitRecording());  // initialised: no second report
    // A message of another kind behind it: once its signal is in, nothing else is on the way.
    Json::Value probe;
    probe["type"] = "squirrel_update_is_available";
    ASSERT_EQ(PipeRequestStatus::kOk, SendPipeRequest(kApplicationPipe, probe, nullptr));
    ASSERT_TRUE(recorder.WaitFor("SquirrelUpdateIsAvailable()"));
  }
  EXPECT_EQ(1, recorder.Lines().count("AudioInputDeviceError()"));
  EXPECT_EQ(0, recorder.Lines().count("AudioOutputDeviceError()"));
  server->Stop();
  server.reset();
  SentryUtilGui::DeleteInstance();
}

}  // namespace
