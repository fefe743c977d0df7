#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/media/background-remover/segmentation/person-segmenter.h"
#include "common/media/background-remover/remover-steps.h"

// Blurs or replaces the background of webcam frames in place. A person segmenter says where
// the person is; the mask is smoothed over time, refined along the picture's edges with a
// guided filter, and the frame is blended with a blurred copy of itself or a picture. Frames
// are caller-owned I420 planes; working buffers are kept between frames.
class BackgroundRemover {
 public:
  BackgroundRemover();
  ~BackgroundRemover();
  BackgroundRemover(const BackgroundRemover&) = delete;
  BackgroundRemover& operator=(const BackgroundRemover&) = delete;

  // The frame size the background picture is prepared for.
  void SetInternalSize(int32_t width, int32_t height);
  // False when no segmenter can be made; the mode is then unchanged.
  bool SetBlur();
  // A built-in name (":/webcam_backgrounds/beach_1_full") or a picture file's path. False when
  // no segmenter can be made or the picture cannot be read; the previous state stays.
  bool SetBackgroundImage(const char* name);
  // Changes the frame in place; a frame that cannot be processed passes unchanged.
  void Process(uint8_t* y, int32_t strideY, uint8_t* u, int32_t strideU, uint8_t* v,
               int32_t strideV, int32_t width, int32_t height);

 private:
  enum class Mode { kPicture = 0, kBlur = 1 };

  bool HasSegmenter();
  bool CreateSegmenter();
  void PrepareBackground();
  bool SegmentAndSmooth(const uint8_t* y, int32_t strideY, const uint8_t* u, int32_t strideU,
                        const uint8_t* v, int32_t strideV, int32_t width, int32_t height);
  void RefineMask(const uint8_t* y, int32_t strideY, int32_t width, int32_t height, int32_t factor);
  void BlurPlane(const uint8_t* plane, int32_t stride, int32_t width, int32_t height, double sigma,
                 std::vector<uint8_t>* out);

  std::mutex mutex_;
  std::unique_ptr<PersonSegmenter> segmenter_;
  Mode mode_ = Mode::kBlur;
  int32_t internalWidth_ = 0;
  int32_t internalHeight_ = 0;

  // The picture as decoded (R, G, B) and as I420 planes at the internal size.
  std::vector<uint8_t> picture_;
  int32_t pictureWidth_ = 0;
  int32_t pictureHeight_ = 0;
  std::vector<uint8_t> backgroundY_, backgroundU_, backgroundV_;
  std::vector<uint8_t> cropY_, cropU_, cropV_;

  // Mask from the segmenter, carried over time, and refined at the frame's size.
  std::vector<float> rawMask_;
  int32_t rawWidth_ = 0;
  int32_t rawHeight_ = 0;
  FloatPlane smoothed_;
  std::vector<uint8_t> currentLuma_, previousLuma_, motionRowMax_, motion_;
  std::vector<uint8_t> refined_;
  std::vector<uint8_t> blurredY_, blurredU_, blurredV_;

  // Guided filter and blur working images.
  std::vector<uint8_t> smallGuide_, smallMask_;
  FloatPlane guide_, guideMask_, guideSquare_, guideProduct_;
  FloatPlane meanGuide_, meanMask_, meanSquare_, meanProduct_;
  FloatPlane coefficientA_, coefficientB_, meanA_, meanB_;
  FloatPlane blurValue_, blurWeight_, blurWeighted_;
  FloatPlane blurredValue_, blurredWeight_, blurredWeighted_;
  std::vector<uint8_t> blurSmall_;
  std::vector<double> sums_;
  std::vector<removersteps::Tap> columnTaps_, resizeTaps_;
  std::vector<float> rowA_, rowB_;
};
