/*
 * Runs the background remover over I420 frames made in memory and checks which pixels it changes
 * and which it leaves alone. A fake segmenter supplies an elliptical person mask, so the tests
 * know where person and background lie. The fixture's factory has to be in place before a test
 * chooses blur or a picture, since that choice creates the segmenter. Frames are then processed in
 * place and compared with a copy, with the colour of a picture or with the mean of a stripe
 * pattern. Log captures cover refusals and changes of the frame size.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "common/foundation/folders.h"
#include "common/media/background-remover/background-remover.h"
#include "common/media/background-remover/fake-person-segmenter.h"
#include "libyuv/convert.h"
#include "support/log-capture.h"
#include "support/test-env.h"

namespace {

using testsupport::Dirs;
using testsupport::LogCapture;

// An I420 frame with padded rows, so that strides other than the width are exercised.
struct Frame {
  // A 640 x 480 frame gets strides of 664 for luma and 328 for chroma. Chroma sizes round up, so
  // an odd width or height keeps its last column or row. The frame starts with luma 0 and neutral
  // chroma of 128.
  Frame(int32_t w, int32_t h) : width(w), height(h) {
    strideY = w + 24;
    strideC = (w + 1) / 2 + 8;
    y.assign(size_t(strideY) * h, 0);
    u.assign(size_t(strideC) * ((h + 1) / 2), 128);
    v.assign(u.size(), 128);
  }
  int32_t ChromaWidth() const { return (width + 1) / 2; }
  int32_t ChromaHeight() const { return (height + 1) / 2; }
  uint8_t& Y(int32_t x, int32_t row) { return y[size_t(row) * strideY + x]; }
  uint8_t& U(int32_t x, int32_t row) { return u[size_t(row) * strideC + x]; }
  uint8_t& V(int32_t x, int32_t row) { return v[size_t(row) * strideC + x]; }
  void FillY(const std::function<uint8_t(int32_t, int32_t)>& value) {
    for (int32_t row = 0; row < height; ++row)
      for (int32_t x = 0; x < width; ++x) Y(x, row) = value(x, row);
  }
  void FillChroma(uint8_t uValue, uint8_t vValue) {
    std::fill(u.begin(), u.end(), uValue);
    std::fill(v.begin(), v.end(), vValue);
  }
  // The planes are overwritten, so a test that compares must copy the frame beforehand.
  void ProcessWith(BackgroundRemover* remover) {
    remover->Process(y.data(), strideY, u.data(), strideC, v.data(), strideC, width, height);
  }

  int32_t width, height, strideY, strideC;
  std::vector<uint8_t> y, u, v;
};

struct Yuv {
  int y, u, v;
};

// The colour as the remover's own conversion gives it.
Yuv ToYuv(uint8_t r, uint8_t g, uint8_t b) {
  // Four equal pixels, because I420 has one U and one V for each block of 2 x 2. A row is 2 pixels
  // of 3 bytes, hence the stride of 6, and libyuv's RAW format takes the bytes in the order R, G,
  // B.
  const uint8_t rgb[12] = {r, g, b, r, g, b, r, g, b, r, g, b};
  uint8_t y[4], u[1], v[1];
  libyuv::RAWToI420(rgb, 6, y, 2, u, 1, v, 1, 2, 2);
  return {y[0], u[0], v[0]};
}

// A picture of vertical bands: each band is {width, r, g, b}.
std::string WritePicture(const std::string& name, int32_t height,
                         const std::vector<std::array<int, 4>>& bands) {
  int32_t width = 0;
  for (const auto& band : bands) width += band[0];
  std::vector<uint8_t> rgb;
  for (int32_t row = 0; row < height; ++row) {
    for (const auto& band : bands) {
      for (int i = 0; i < band[0]; ++i) {
        rgb.push_back(uint8_t(band[1]));
        rgb.push_back(uint8_t(band[2]));
        rgb.push_back(uint8_t(band[3]));
      }
    }
  }
  const std::string path = Dirs().root + "/" + name;
  // EXPECT and not ASSERT, because the fatal macros return without a value and do not compile in a
  // function that returns a string.
  EXPECT_NE(stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3), 0);
  return path;
}

// The pixels between 0.8 and 1.25 times the ellipse belong to neither helper, so the checks do not
// depend on how the edge of the mask is blended.
bool WellInside(int32_t x, int32_t y, int32_t w, int32_t h) {
  return FakePersonSegmenter::InsideEllipse(x, y, w, h, 0.8f);
}
bool WellOutside(int32_t x, int32_t y, int32_t w, int32_t h) {
  return !FakePersonSegmenter::InsideEllipse(x, y, w, h, 1.25f);
}

class BackgroundRemoverTest : public testing::Test {
 protected:
  void SetUp() override {
    // The factory holds this, so TearDown has to remove it before the fixture is gone. Ownership
    // of the segmenter passes to the caller, and fake_ is a plain pointer to the latest one: null
    // until an effect is chosen, and valid only while that segmenter lives.
    PersonSegmenter::SetFactory([this] {
      ++made_;
      auto segmenter = std::make_unique<FakePersonSegmenter>(shape_);
      fake_ = segmenter.get();
      return segmenter;
    });
  }
  void TearDown() override { PersonSegmenter::SetFactory(nullptr); }

  FakePersonSegmenter::Shape shape_;
  FakePersonSegmenter* fake_ = nullptr;
  int made_ = 0;
};

// Stripes of 4 pixels in all three planes: a blur flattens them.
Frame StripedFrame(int32_t w, int32_t h) {
  Frame frame(w, h);
  frame.FillY([](int32_t x, int32_t) { return uint8_t((x / 4) % 2 ? 60 : 120); });
  for (int32_t row = 0; row < frame.ChromaHeight(); ++row) {
    for (int32_t x = 0; x < frame.ChromaWidth(); ++x) {
      frame.U(x, row) = (x / 2) % 2 ? 100 : 150;
      frame.V(x, row) = (x / 2) % 2 ? 110 : 140;
    }
  }
  return frame;
}

TEST_F(BackgroundRemoverTest, FramesPassUntilAnEffectIsChosen) {
  BackgroundRemover remover;
  remover.SetInternalSize(640, 480);
  Frame frame = StripedFrame(640, 480);
  const Frame before = frame;
  frame.ProcessWith(&remover);
  // Whole planes are compared, padding included, so a write beyond the width of a row fails as
  // well.
  EXPECT_EQ(frame.y, before.y);
  EXPECT_EQ(frame.u, before.u);
  EXPECT_EQ(made_, 0);  // the segmenter is made by the first choice, not by frames
}

TEST_F(BackgroundRemoverTest, WithoutSegmentationEveryChoiceIsRefused) {
  // A build or machine without the models: the factory gives nothing.
  PersonSegmenter::SetFactory([] { return std::unique_ptr<PersonSegmenter>(); });
  LogCapture log;
  BackgroundRemover remover;
  remover.SetInternalSize(640, 480);
  EXPECT_FALSE(remover.SetBlur());
  EXPECT_FALSE(remover.SetBackgroundImage(":/webcam_backgrounds/beach_1_full"));
  EXPECT_EQ(log.Count("PersonSegmenter: no segmentation available", kLogError), 2);
  Frame frame = StripedFrame(640, 480);
  const Frame before = frame;
  frame.ProcessWith(&remover);
  EXPECT_EQ(frame.y, before.y);
  EXPECT_EQ(frame.v, before.v);
}

TEST_F(BackgroundRemoverTest, BlurChangesOnlyTheBackground) {
  BackgroundRemover remover;
  remover.SetInternalSize(640, 480);
  ASSERT_TRUE(remover.SetBlur());
  Frame frame = StripedFrame(640, 480);
  const Frame before = frame;
  frame.ProcessWith(&remover);
  Frame original = before;

  int inside = 0, outside = 0;
  double outsideMean = 0, outsideSpread = 0;
  for (int32_t row = 0; row < 480; ++row) {
    for (int32_t x = 0; x < 640; ++x) {
      if (WellInside(x, row, 640, 480)) {
        ASSERT_EQ(frame.Y(x, row), original.Y(x, row)) << x << "," << row;
        ++inside;
      } else if (WellOutside(x, row, 640, 480)) {
        outsideMean += frame.Y(x, row);
        outsideSpread += std::abs(frame.Y(x, row) - 90.0);
        ++outside;
      }
    }
  }
  for (int32_t row = 0; row < 240; ++row) {
    for (int32_t x = 0; x < 320; ++x) {
      // A chroma sample stands for the 2 x 2 luma block that starts at twice its coordinates, so
      // the ellipse is asked about that point.
      if (!WellInside(2 * x, 2 * row, 640, 480)) continue;
      ASSERT_EQ(frame.U(x, row), original.U(x, row)) << x << "," << row;
      ASSERT_EQ(frame.V(x, row), original.V(x, row)) << x << "," << row;
    }
  }
  // If the loops matched too few pixels, the checks inside them would prove little, and with none
  // at all the means below would divide by zero.
  ASSERT_GT(inside, 10000);
  ASSERT_GT(outside, 50000);
  // Stripes of 60 and 120 (mean 90, 30 from it everywhere) become nearly flat.
  EXPECT_NEAR(outsideMean / outside, 90.0, 3.0);
  EXPECT_LT(outsideSpread / outside, 6.0);
  // The chroma stripes flatten as well.
  EXPECT_NEAR(frame.U(2, 2), 125, 10);
  // Before the blur this sample has V 110 and U 100, both further than 10 from 125, so an
  // untouched corner would fail.
  EXPECT_NEAR(frame.V(2, 2), 125, 10);
}

TEST_F(BackgroundRemoverTest, TheBlurDoesNotSpreadThePersonIntoTheBackground) {
  BackgroundRemover remover;
  ASSERT_TRUE(remover.SetBlur());
  // A bright person on a darker striped background.
  Frame frame(640, 480);
  frame.FillY([](int32_t x, int32_t row) {
    if (FakePersonSegmenter::InsideEllipse(x, row, 640, 480, 1.0f)) return uint8_t(235);
    return uint8_t((x / 4) % 2 ? 60 : 120);
  });
  frame.ProcessWith(&remover);
  // Just outside the person (2 to 10 percent of its radius away) the background keeps its own
  // level (90); a plain blur there would lift it towards 235 (to about 112).
  double ring = 0;
  int count = 0;
  for (int32_t row = 0; row < 480; ++row) {
    for (int32_t x = 0; x < 640; ++x) {
      if (FakePersonSegmenter::InsideEllipse(x, row, 640, 480, 1.02f) ||
          !FakePersonSegmenter::InsideEllipse(x, row, 640, 480, 1.1f)) {
        continue;
      }
      ring += frame.Y(x, row);
      ++count;
    }
  }
  ASSERT_GT(count, 1000);
  // 97 is 7 above the background's own 90, about 5 percent of the way to the person's 235, so the
  // 112 of a plain blur would fail.
  EXPECT_LT(ring / count, 97.0);
}

TEST_F(BackgroundRemoverTest, APictureReplacesOnlyTheBackgroundCroppedToTheFrameShape) {
  // 1920 x 1080 for a 4:3 frame: the centred 1440 columns are used, so the red and blue edges
  // never show.
  const std::string path =
      WritePicture("bands.png", 1080, {{240, 255, 0, 0}, {1440, 40, 170, 60}, {240, 0, 0, 255}});
  BackgroundRemover remover;
  remover.SetInternalSize(640, 480);
  ASSERT_TRUE(remover.SetBackgroundImage(path.c_str()));
  Frame frame = StripedFrame(640, 480);
  Frame original = frame;
  frame.ProcessWith(&remover);

  const Yuv green = ToYuv(40, 170, 60);
  for (int32_t row = 0; row < 480; ++row) {
    for (int32_t x = 0; x < 640; ++x) {
      if (WellInside(x, row, 640, 480)) {
        ASSERT_EQ(frame.Y(x, row), original.Y(x, row)) << x << "," << row;
      } else if (WellOutside(x, row, 640, 480)) {
        ASSERT_NEAR(frame.Y(x, row), green.y, 1) << x << "," << row;
      }
    }
  }
  for (int32_t row = 0; row < 240; ++row) {
    for (int32_t x : {0, 1, 2, 317, 318, 319}) {  // the frame's left and right edges
      ASSERT_NEAR(frame.U(x, row), green.u, 1) << x << "," << row;
      ASSERT_NEAR(frame.V(x, row), green.v, 1) << x << "," << row;
    }
  }
}

TEST_F(BackgroundRemoverTest, PicturesByNameAndPathAndWhatIsRefused) {
  const std::string good = WritePicture("good.png", 48, {{64, 200, 30, 30}});
  const std::string text = Dirs().root + "/notes.png";
  testsupport::WriteFile(text, "not a picture at all");
  const std::string link = Dirs().root + "/link.png";
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
  const std::string folder = Dirs().root + "/folder.png";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // A name such as :/webcam_backgrounds/no_such_place turns into this folder, the last part of the
  // name and .jpg. The folder has to end in a slash, as the file name is appended directly.
  const std::string shipped = GetBackgroundsFolder();

  struct Case {
    std::string name;
    bool loads;
    std::string path;  // in the error line
  };
  const Case cases[] = {
      {":/webcam_backgrounds/beach_1_full", true, ""},
      {":/webcam_backgrounds/studio_1_full", true, ""},
      {good, true, ""},
      {":/webcam_backgrounds/no_such_place", false, shipped + "no_such_place.jpg"},
      {text, false, text},
      {link, false, link},  // a symbolic link is not followed
      {folder, false, folder},
      {Dirs().root + "/missing.png", false, Dirs().root + "/missing.png"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    LogCapture log;
    BackgroundRemover remover;
    remover.SetInternalSize(640, 480);
    EXPECT_EQ(remover.SetBackgroundImage(c.name.c_str()), c.loads) << c.name;
    if (!c.loads) {
      EXPECT_EQ(log.CountPrefix("BackgroundRemover: cannot read the background " + c.path + ": "),
                1)
          << c.name;
    }
  }
}

TEST_F(BackgroundRemoverTest, AFailedPictureKeepsThePreviousOne) {
  const std::string red = WritePicture("red.png", 30, {{40, 220, 20, 20}});
  BackgroundRemover remover;
  remover.SetInternalSize(320, 240);
  ASSERT_TRUE(remover.SetBackgroundImage(red.c_str()));
  EXPECT_FALSE(remover.SetBackgroundImage((Dirs().root + "/missing.png").c_str()));
  Frame frame = StripedFrame(320, 240);
  frame.ProcessWith(&remover);
  // The corner lies outside the person. Untouched it would hold luma 120 and V 140, so the red
  // found here shows that the earlier picture is still in use.
  EXPECT_NEAR(frame.Y(0, 0), ToYuv(220, 20, 20).y, 1);
  EXPECT_NEAR(frame.V(0, 0), ToYuv(220, 20, 20).v, 1);
}

TEST_F(BackgroundRemoverTest, ASegmentationFailurePassesTheFrame) {
  BackgroundRemover remover;
  ASSERT_TRUE(remover.SetBlur());
  ASSERT_NE(fake_, nullptr);
  fake_->SetFailing(true);
  Frame frame = StripedFrame(640, 480);
  const Frame before = frame;
  frame.ProcessWith(&remover);
  // The one call shows that the frame did reach the segmenter, so it passed unchanged because of
  // the failure and not because no effect was active.
  EXPECT_EQ(fake_->Calls(), 1);
  EXPECT_EQ(frame.y, before.y);
  EXPECT_EQ(frame.u, before.u);
}

// Two frames of flat content with the whole mask at one value each; the picture shows where
// the refined mask says background. Whether the second frame keeps the person follows from
// the smoothing.
TEST_F(BackgroundRemoverTest, SmoothingOverTime) {
  struct Case {
    const char* what;
    int32_t secondWidth, secondHeight;
    uint8_t secondLuma;
    float secondRaw;
    bool personStays;
  };
  // The first frame has luma 100 and a mask of 1, so the motion is secondLuma - 100. Where 90
  // percent is kept, a raw 0 gives 0.9 * 1 + 0.1 * 0 = 0.9 and a raw 0.5 gives 0.95, both still
  // person. With motion 12 the raw 0 takes over at once and the picture shows. 800 x 600 has the
  // 4:3 shape of the first frame, while 1280 x 720 is 16:9, and there the old mask no longer
  // counts.
  const Case cases[] = {
      {"still scene keeps 90 percent", 640, 480, 100, 0.0f, true},
      {"motion 4 is still", 640, 480, 104, 0.0f, true},
      {"motion 12 replaces a certain value", 640, 480, 112, 0.0f, false},
      {"an uncertain value keeps 90 percent whatever the motion", 640, 480, 160, 0.5f, true},
      {"a new frame size on the same model keeps smoothing", 800, 600, 100, 0.0f, true},
      {"the other model starts afresh", 1280, 720, 100, 0.0f, false},
  };
  const std::string path = WritePicture("plain.png", 30, {{40, 30, 60, 220}});
  const Yuv blue = ToYuv(30, 60, 220);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    // A new remover for each case keeps the mask of the previous case out of the smoothing.
    // Choosing the picture points fake_ at this remover's own segmenter, so SetShape has to come
    // after it.
    BackgroundRemover remover;
    remover.SetInternalSize(640, 480);
    ASSERT_TRUE(remover.SetBackgroundImage(path.c_str()));
    fake_->SetShape({1.0f, 1.0f});
    Frame first(640, 480);
    first.FillY([](int32_t, int32_t) { return uint8_t(100); });
    first.ProcessWith(&remover);
    EXPECT_EQ(first.Y(320, 240), 100);  // all person

    fake_->SetShape({c.secondRaw, c.secondRaw});
    Frame second(c.secondWidth, c.secondHeight);
    second.FillY([&](int32_t, int32_t) { return c.secondLuma; });
    second.ProcessWith(&remover);
    const int32_t cx = c.secondWidth / 2, cy = c.secondHeight / 2;
    if (c.personStays) {
      // The equality is exact, so a smoothed 0.9 has to end up as full person; used as it is, it
      // would mix in a tenth of the blue.
      EXPECT_EQ(second.Y(cx, cy), c.secondLuma);
      EXPECT_EQ(second.U(cx / 2, cy / 2), 128);
    } else {
      EXPECT_NEAR(second.Y(cx, cy), blue.y, 1);
      EXPECT_NEAR(second.U(cx / 2, cy / 2), blue.u, 1);
    }
    const bool resized = c.secondWidth != 640;
    EXPECT_EQ(log.Count("BackgroundRemover: changes internal size from 640x480 to " +
                            std::to_string(c.secondWidth) + "x" + std::to_string(c.secondHeight),
                        kLogWarning),
              resized ? 1 : 0);
  }
}

TEST_F(BackgroundRemoverTest, ANewFrameSizeGetsThePicturePreparedForIt) {
  // Left half red, right half blue: the crop for each frame shape shows where the cut falls.
  const std::string path =
      WritePicture("halves.png", 720, {{640, 220, 20, 20}, {640, 20, 20, 220}});
  BackgroundRemover remover;
  remover.SetInternalSize(640, 480);
  ASSERT_TRUE(remover.SetBackgroundImage(path.c_str()));
  fake_->SetShape({0.0f, 0.0f});  // all background
  LogCapture log;
  // The first frame changes the size from 640 x 480, so the picture has to be prepared again. The
  // second finds 1280 x 720 already in place and must give the same pixels without logging another
  // change.
  for (int round = 0; round < 2; ++round) {
    Frame frame(1280, 720);
    frame.ProcessWith(&remover);
    EXPECT_NEAR(frame.Y(10, 10), ToYuv(220, 20, 20).y, 1);
    EXPECT_NEAR(frame.Y(1270, 710), ToYuv(20, 20, 220).y, 1);
  }
  EXPECT_EQ(log.CountPrefix("BackgroundRemover: changes internal size"), 1);  // once
}

}  // namespace
