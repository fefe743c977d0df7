/*
 * Feeds WAV files built in memory to DecodeWav and checks the status and samples that come back.
 * Cases() supplies the file shapes as rows of a table, and the first test puts them through the
 * same checks with a fresh WavSound, so no row depends on another. The second test builds its file
 * by hand, because it needs a chunk header whose size does not match the bytes that follow.
 */
#include "common/media/wav-file.h"

#include <gtest/gtest.h>

#include "media-test-support.h"

using namespace mediatest;

namespace {

struct WavCase {
  const char* name;
  std::string file;
  WavStatus status;
  // Compared when the decoder returns kOk; in the other rows the value has no effect on the
  // result.
  int32_t rate;
  std::vector<int16_t> samples;
};

// Failing rows expect empty samples. The truncated row keeps 48 bytes: 12 of RIFF header, 24 for
// the "fmt " chunk, 8 of data header and 4 of the 6 sample bytes.
std::vector<WavCase> Cases() {
  // Left and right alternate. 100 and 201 sum to 301 and give 150. The pair 32767, 32767 sums to
  // 65534, which does not fit an int16_t, so the mean needs a wider sum; -32768 and -32767 sum to
  // -65535 and give -32767.
  const std::string stereo = Samples16({100, 201, -100, -201, 32767, 32767, -32768, -32767});
  const std::string mono = Samples16({1, -2, 3});
  return {
      {"mono", MonoWav({1, -2, 3}, 22050), WavStatus::kOk, 22050, {1, -2, 3}},
      // Integer mean, truncated towards zero.
      {"stereo mean",
       RiffFile({{"fmt ", FmtBody(1, 2, 44100, 16)}, {"data", stereo}}),
       WavStatus::kOk,
       44100,
       {150, -150, 32767, -32767}},
      {"8-bit",
       RiffFile({{"fmt ", FmtBody(1, 1, 8000, 8)}, {"data", "abcd"}}),
       WavStatus::kUnsupported,
       8000,
       {}},
      {"24-bit",
       RiffFile({{"fmt ", FmtBody(1, 1, 8000, 24)}, {"data", "abcdef"}}),
       WavStatus::kUnsupported,
       8000,
       {}},
      {"32-bit",
       RiffFile({{"fmt ", FmtBody(1, 1, 8000, 32)}, {"data", "abcdefgh"}}),
       WavStatus::kUnsupported,
       8000,
       {}},
      {"float",
       RiffFile({{"fmt ", FmtBody(3, 1, 8000, 32)}, {"data", "abcdefgh"}}),
       WavStatus::kUnsupported,
       8000,
       {}},
      {"extensible",
       RiffFile({{"fmt ", FmtBody(0xFFFE, 1, 8000, 16) + std::string(24, '\0')}, {"data", mono}}),
       WavStatus::kUnsupported,
       8000,
       {}},
      {"three channels",
       RiffFile({{"fmt ", FmtBody(1, 3, 8000, 16)}, {"data", Samples16({1, 2, 3})}}),
       WavStatus::kUnsupported,
       8000,
       {}},
      {"data before fmt",
       RiffFile({{"data", mono}, {"fmt ", FmtBody(1, 1, 8000, 16)}}),
       WavStatus::kUnsupported,
       8000,
       {}},
      // The declared size runs past the end: the walk stops before it.
      {"truncated data",
       RiffFile({{"fmt ", FmtBody(1, 1, 8000, 16)}, {"data", mono}}).substr(0, 12 + 24 + 8 + 4),
       WavStatus::kUnsupported,
       8000,
       {}},
      // "LIST" with an odd size is followed by a pad byte, then the data chunk.
      {"odd chunk",
       RiffFile({{"fmt ", FmtBody(1, 1, 8000, 16)}, {"LIST", "abc"}, {"data", mono}}),
       WavStatus::kOk,
       8000,
       {1, -2, 3}},
      {"zero rate",
       RiffFile({{"fmt ", FmtBody(1, 1, 0, 16)}, {"data", mono}}),
       WavStatus::kUnsupported,
       0,
       {}},
      // An incomplete last frame is lost.
      {"partial frame",
       RiffFile({{"fmt ", FmtBody(1, 2, 8000, 16)}, {"data", Samples16({4, 6, 8})}}),
       WavStatus::kOk,
       8000,
       {5}},
      // A later acceptable "fmt " counts anew.
      {"second fmt",
       RiffFile(
           {{"fmt ", FmtBody(3, 1, 8000, 32)}, {"fmt ", FmtBody(1, 1, 16000, 16)}, {"data", mono}}),
       WavStatus::kOk,
       16000,
       {1, -2, 3}},
      {"short fmt skipped",
       RiffFile({{"fmt ", "abcd"}, {"data", mono}}),
       WavStatus::kUnsupported,
       0,
       {}},
      {"too short", "RIFF\0\0\0\0WAV", WavStatus::kNotWav, 0, {}},
      {"not RIFF", "RIFX" + std::string(4, '\0') + "WAVE", WavStatus::kNotWav, 0, {}},
      {"not WAVE", "RIFF" + std::string(4, '\0') + "AVI ", WavStatus::kNotWav, 0, {}},
  };
}

TEST(WavFileTest, DecodesTheTable) {
  for (const WavCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    WavSound sound;
    const WavStatus status =
        DecodeWav(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size(), &sound);
    EXPECT_EQ(status, c.status);
    // Checked for failures too: a file that is turned down must leave no samples behind.
    EXPECT_EQ(sound.samples, c.samples);
    if (status == WavStatus::kOk) {
      EXPECT_EQ(sound.sampleRate, c.rate);
    }
  }
}

// The data header starts at byte 36 and its body at 44. In 32 bits 44 + 0xfffffff8 is 36 again, so
// a wrapped offset would lead back to the same header and the walk would not end.
TEST(WavFileTest, AChunkSizeNearFourGigabytesEndsTheWalk) {
  std::string file = RiffFile({{"fmt ", FmtBody(1, 1, 8000, 16)}});
  file += "data";
  file += std::string("\xf8\xff\xff\xff", 4);  // 0xfffffff8: wraps a 32-bit offset
  file += Samples16({1, 2});
  WavSound sound;
  EXPECT_EQ(DecodeWav(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &sound),
            WavStatus::kUnsupported);
}

}  // namespace
