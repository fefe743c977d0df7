/*
 * Compares a grabbed frame with expected colours, pixel by pixel. CheckFrame counts the
 * differences and keeps the first few, and FrameVerdict turns that count into a test result,
 * saving the picture only on failure. Colours are compared as 24 bits, because the fourth byte of
 * a pixel carries no meaning here.
 */
#include "support/frame-check.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <QImage>

#include "support/test-env.h"

namespace capturetest {

namespace {

std::string Hex(uint32_t colour) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%06X", colour);
  return text;
}

// A file name from the running test's name: letters, digits and dashes only.
std::string FrameFileName() {
  // Counts over the whole process, so two failures in one test get different file names.
  static std::atomic<int> saved{0};
  std::string name = "frame";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    name += std::string("-") + info->test_suite_name() + "-" + info->name();
  }
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '-';
  }
  return name + "-" + std::to_string(++saved) + ".png";
}

// Saves the frame; the path, or why it could not be saved.
std::string SaveFrame(const FrameView& frame) {
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return "(no frame to save)";
  // QImage uses the frame's memory in place here, so the pixels must stay valid until the save is
  // done.
  const QImage image(frame.pixels, frame.width, frame.height, frame.width * 4,
                     QImage::Format_RGB32);
  const std::string path = testsupport::Dirs().root + "/" + FrameFileName();
  if (!image.save(QString::fromStdString(path), "PNG")) return "(the frame could not be saved)";
  return path;
}

}  // namespace

uint32_t FrameView::At(int x, int y) const {
  uint32_t value = 0;
  // Pixel (3, 2) of a 640 wide frame starts at byte (2 * 640 + 3) * 4 = 5132. Nothing checks the
  // range, so callers clip first. Bytes 0x30, 0x20, 0x10 read on a little-endian machine as
  // 0x102030 once the top byte is masked off.
  std::memcpy(
      &value,
      pixels + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4,
      4);
  return value & 0xFFFFFF;
}

std::string FrameCheck::Describe() const {
  std::string text =
      std::to_string(mismatches) + " of " + std::to_string(checked) + " checked pixels differ";
  for (size_t i = 0; i < first.size(); ++i) {
    const FrameMismatch& m = first[i];
    text += (i == 0 ? ": " : "; ") + std::string("(") + std::to_string(m.x) + ", " +
            std::to_string(m.y) + ") expected " + Hex(m.expected) + " got " + Hex(m.got);
  }
  // With 9 mismatches and 5 kept, the dots show that the list is cut short.
  if (static_cast<size_t>(mismatches) > first.size()) text += "; ...";
  return text;
}

FrameCheck CheckFrame(const FrameView& frame, const QRect& area, const ExpectedPixel& expected) {
  FrameCheck check;
  if (!frame.pixels) return check;
  // An area wholly outside the frame leaves an empty rectangle whose bottom lies above its top, so
  // the loops do not run and `checked` stays 0.
  const QRect clipped = area.intersected(QRect(0, 0, frame.width, frame.height));
  for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
    for (int x = clipped.left(); x <= clipped.right(); ++x) {
      const std::optional<uint32_t> want = expected(x, y);
      if (!want) continue;
      ++check.checked;
      const uint32_t got = frame.At(x, y);
      if (got == (*want & 0xFFFFFF)) continue;
      ++check.mismatches;
      if (check.first.size() < FrameCheck::kReported) {
        check.first.push_back({x, y, *want & 0xFFFFFF, got});
      }
    }
  }
  return check;
}

int CountColour(const FrameView& frame, const QRect& area, uint32_t colour) {
  int count = 0;
  if (!frame.pixels) return count;
  const QRect clipped = area.intersected(QRect(0, 0, frame.width, frame.height));
  for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
    for (int x = clipped.left(); x <= clipped.right(); ++x) {
      // `colour` is not masked, so its top byte must be 0 for a pixel to match.
      if (frame.At(x, y) == colour) ++count;
    }
  }
  return count;
}

::testing::AssertionResult FrameVerdict(const FrameCheck& check, const FrameView& frame) {
  // A check that looked at no pixel fails too, with a message of its own.
  if (check.Matches()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << (check.checked == 0 ? "no pixel checked" : check.Describe()) << " in a " << frame.width
         << " x " << frame.height << " frame, saved as " << SaveFrame(frame);
}

::testing::AssertionResult FrameMatches(const FrameView& frame, const QRect& area,
                                        const ExpectedPixel& expected) {
  return FrameVerdict(CheckFrame(frame, area, expected), frame);
}

ExpectedPixel Solid(uint32_t colour) {
  return [colour](int, int) { return std::optional<uint32_t>(colour); };
}

}  // namespace capturetest
