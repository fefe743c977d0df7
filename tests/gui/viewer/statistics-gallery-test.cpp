// The statistics dialog in its states, light and dark, as the X server shows it (the dialog's
// and a card's background checked), saved for a look:
// measuring, good, fair, poor, the outgoing view and the share chooser.

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "gui/toolkit/color-manager.h"
#include "gui/viewer/nc-statistics-dialog.h"
#include "statistics-test-support.h"

namespace {

using namespace statstest;

// `seconds` samples of a link whose latency and rate wander; `bad(i)` adds the members that
// make second i fair or poor.
std::vector<std::string> Samples(int seconds, const char* video, const std::string& extra,
                                 const std::function<std::string(int)>& bad) {
  std::vector<std::string> samples;
  for (int i = 0; i < seconds; ++i) {
    // Truncated sine plus 0 to 6, so the value stays within 15 to 71 ms, well under the 200 ms
    // that the view tests still rate as not high.
    const int rtt = 40 + static_cast<int>(25 * std::sin(i / 40.0)) + (i % 7);
    const double kbps = 2400 + 600 * std::sin(i / 90.0);
    const double fps = 28 + 2 * std::sin(i / 25.0);
    // Swings between 0 and 0.4 and is never negative; the view tests give no loss reason for an
    // average of exactly 2 percent.
    const double loss = 0.2 + 0.2 * std::sin(i / 30.0);
    // The object is glued together as text: extra and bad(i) land right before the closing brace,
    // so a non-empty one must begin with a comma, while an empty one still leaves valid JSON.
    std::string sample = "{\"rtt_ms\":" + std::to_string(rtt) +
                         ",\"local_type\":\"host\",\"protocol\":\"udp\",\"" + video +
                         "\":{\"codec\":\"VP9\",\"width\":1920,\"height\":1080,\"fps\":" +
                         std::to_string(fps) + ",\"kbps\":" + std::to_string(kbps) +
                         ",\"loss_pct\":" + std::to_string(loss) + ",\"jitter_ms\":4,\"track\":\"t1\"}" +
                         extra + bad(i) + "}";
    samples.push_back(sample);
  }
  return samples;
}

std::string None(int) { return {}; }

QColor Palette(PaletteColor color) {
  return QColor(ColorManager::Instance()->Color(color));
}

// The dialog's first card shown (the verdict's).
const QFrame* FirstCard(const NCStatisticsDialog* dialog) {
  // isVisible also needs the dialog itself to be on screen, so call this after WaitExposed; before
  // that the result is null.
  for (const QFrame* frame : dialog->findChildren<QFrame*>()) {
    if (frame->property("card").toBool() && frame->isVisible()) return frame;
  }
  return nullptr;
}

class StatisticsGallery : public OwnDisplayTest {
 protected:
  void Shoot(const std::string& state, const std::function<void(NCStatisticsDialog*)>& setup) {
    // setup runs once per scheme on a new dialog, so its samples are fed twice and the store must
    // be emptied at the end of each round.
    for (const auto& [scheme, name] : {std::pair{1, "light"}, std::pair{2, "dark"}}) {
      // Set before the dialog is built, and Palette reads the same singleton later, so the
      // expected colours follow this scheme.
      ColorManager::Instance()->SetScheme(scheme);
      NCStatisticsDialog dialog;
      dialog.move(40, 40);
      setup(&dialog);
      dialog.findChild<QPushButton*>("details")->click();
      ASSERT_TRUE(WaitExposed(&dialog));
      // The track identifier equals the "track" that Samples writes, which ties this entry to the
      // fed video. The bytes are 700 * 1048576, a round 700 MB.
      dialog.UpdateInboundStats(testsupport::Parse(
          R"([{"type":"inbound-rtp","kind":"video","trackIdentifier":"t1",
               "packetsReceived":1834221,"packetsLost":312,"bytesReceived":734003200}])"));
      // Painted after the last change: one more exposure of the finished dialog.
      dialog.repaint();
      // Drawn on the screen in the scheme: the dialog's background above its first card, and
      // that card's fill inside its top edge.
      const QFrame* card = FirstCard(&dialog);
      ASSERT_NE(card, nullptr);
      // Declared outside the lambda so that a failure can print the colours of the last picture
      // taken.
      QImage shot;
      QPoint background, cardFill;
      EXPECT_TRUE(testsupport::ProcessEventsUntil([&] {
        // The picture's (0, 0) is the corner of ShotArea, so screen points are shifted by it. With
        // the area at (40, 40) and the dialog's own corner at (41, 60), the point (8, 8) becomes
        // (9, 28).
        const QPoint origin = ShotArea(&dialog).topLeft();
        background = dialog.mapToGlobal(QPoint(8, 8)) - origin;
        cardFill = card->mapToGlobal(QPoint(card->width() / 2, 5)) - origin;
        shot = ScreenShotOf(&dialog);
        return shot.pixelColor(background) == Palette(PaletteColor::Surface) &&
               shot.pixelColor(cardFill) == Palette(PaletteColor::Panel);
      })) << shot.pixelColor(background).name().toStdString() << " "
          << shot.pixelColor(cardFill).name().toStdString();
      SaveScreenshot(shot, "statistics-" + state + "-" + name);
      dialog.hide();
      ClearStore();
    }
  }
};

TEST_F(StatisticsGallery, Measuring) {
  // No samples are fed, so the verdict stays at measuring.
  Shoot("measuring", [](NCStatisticsDialog* dialog) { dialog->SetPresenterName("Ada"); });
}

TEST_F(StatisticsGallery, Good) {
  Shoot("good", [](NCStatisticsDialog* dialog) {
    Feed("guest", "0", Samples(900, "in_video", "", None));
    dialog->SetPresenterName("Ada");
    dialog->SetFrameGrabber("X11 shared memory, 1920x1080 at 30 fps");
  });
}

TEST_F(StatisticsGallery, Fair) {
  Shoot("fair", [](NCStatisticsDialog* dialog) {
    Feed("guest", "0", Samples(900, "in_video", ",\"relay\":true", [](int i) {
           // Seconds 881 to 899, 19 samples: audio loss of 3.4 exceeds the video's 0.4 at most,
           // and the larger of the two counts.
           return i > 880 ? std::string(",\"in_audio\":{\"loss_pct\":3.4}") : std::string();
         }));
    dialog->SetPresenterName("Ada");
  });
}

TEST_F(StatisticsGallery, Poor) {
  Shoot("poor", [](NCStatisticsDialog* dialog) {
    Feed("guest", "0", Samples(900, "in_video", "", [](int i) {
           // 18 single seconds (0, 50, ... 850) spread over the history, then six in a row, 894 to
           // 899, for the verdict at the end.
           return i % 50 == 0 || i > 893 ? std::string(",\"in_audio\":{\"loss_pct\":12}")
                                         : std::string();
         }));
    dialog->SetPresenterName("Ada");
  });
}

TEST_F(StatisticsGallery, Outgoing) {
  Shoot("outgoing", [](NCStatisticsDialog* dialog) {
    Feed("host", "g1", Samples(600, "out_video", "", [](int i) {
           return i > 590 ? std::string(",\"out_audio\":{\"loss_pct\":0.5}") : std::string();
         }));
    // The same token as in Feed, so the dialog looks at the link just fed.
    dialog->SetSessionToken("g1");
    dialog->SetCompact(true);
    dialog->SetPeerName("Bea");
  });
}

TEST_F(StatisticsGallery, Chooser) {
  Shoot("chooser", [](NCStatisticsDialog* dialog) {
    // One screen and two windows, so the chooser has a lone kind and a numbered one to show. The
    // leading comma is needed because Samples appends this text inside the object.
    const std::string screens =
        ",\"out_screens\":{\"g1-screen-s1\":{\"codec\":\"H264\",\"width\":2560,\"height\":1440,"
        "\"fps\":12,\"kbps\":900},\"g1-screen-w1\":{\"codec\":\"VP8\",\"fps\":8,\"kbps\":400},"
        "\"g1-screen-w2\":{\"codec\":\"VP8\",\"fps\":5,\"kbps\":300}}";
    Feed("host", "g1", Samples(300, "out_video", screens, None));
    dialog->SetSessionToken("g1");
    dialog->SetCompact(true);
    dialog->SetPeerName("Bea");
    // Must be one of the keys in out_screens above.
    dialog->SetShare("g1-screen-s1");
  });
}

}  // namespace
