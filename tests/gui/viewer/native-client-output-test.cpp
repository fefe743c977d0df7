/*
 * Checks the two thin layers between the viewer's callers and its view. The output object turns
 * each incoming message into a Qt signal, which a recorder attached beforehand writes down for
 * comparison. The renderer passes its calls on to a view, whose state and pixels are then read
 * back.
 */
#include "gui/viewer/native-client-output.h"

#include <string>

#include <gtest/gtest.h>

#include "gui/viewer/native-client-renderer.h"
#include "support/signal-recorder.h"
#include "view-test-support.h"

namespace {

using namespace viewtest;

TEST(NativeClientOutput, TypesEndAtTheirFirstNulBinaryKeepsEveryByte) {
  App();
  NativeClientOutput* output = NativeClientOutput::Instance();
  ASSERT_EQ(output, NativeClientOutput::Instance());
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(output->Object());
  Json::Value msg(Json::objectValue);
  msg["a"] = 1;
  // The length is given because a plain literal would already end at the NUL; the signal carries
  // "chat" alone.
  output->OnMessage(std::string("chat\0hidden", 11), msg);
  output->OnConferencePeerMessage("", msg);
  output->OnVertxMessage("caf\xc3\xa9", msg);
  output->OnBinaryMessage(std::string("\0\0x\0", 4));
  output->OnStats(msg);
  // The binary message's line is taken from the recorder itself; its bytes are compared separately
  // below.
  EXPECT_EQ(recorder.Lines(),
            QStringList({R"(OnMessage("chat",{"a":1}))", R"(OnMessageConferencePeer("",{"a":1}))",
                         QString::fromUtf8(R"(OnVertxMessage("café",{"a":1}))"),
                         recorder.Lines().value(3), R"(OnMessageStats({"a":1}))"}));
  ASSERT_EQ(recorder.Signals().size(), 5);
  EXPECT_EQ(recorder.Signals()[3].arguments.value(0).toByteArray(), QByteArray("\0\0x\0", 4));
}

class NativeClientRendererTest : public ViewTest {};

TEST_F(NativeClientRendererTest, ForwardsToTheView) {
  ShowView(640, 360);
  // Off at first, so the red picture later proves that the renderer's own call switched updates
  // on.
  view_->SetFrameUpdateEnabled(false);
  NativeClientRenderer renderer(view_.get());
  renderer.EnableModifierKeys(true);
  EXPECT_TRUE(view_->ModifierKeysEnabled());
  renderer.SetHostOs("macOS");
  EXPECT_EQ(view_->HostOs(), "macOS");
  renderer.SetFrameUpdateEnabled(true);
  renderer.PushFrame(1280, 720, SolidFrame(1280, 720, kRed));
  EXPECT_EQ(view_->LastFrameSize().width, 1280u);
  EXPECT_TRUE(IsColour(At(320, 180), kRed));
  renderer.Clear();
  EXPECT_TRUE(IsBlack(At(320, 180)));
  renderer.ShowShareAudioOnlyTexture(true);
  EXPECT_EQ(view_->TextureSize(), QSize(3840, 2160));
  // Without a view every operation is a no-op.
  NativeClientRenderer none(nullptr);
  none.Clear();
  none.PushFrame(1280, 720, SolidFrame(1280, 720, kRed));
}

}  // namespace
