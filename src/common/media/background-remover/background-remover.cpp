/*
 * Replaces the background of I420 frames in place, either with a blurred copy of the frame or with
 * a picture. A frame is segmented into a person mask, the mask is smoothed over time and refined
 * to full size along the frame's luma, and the frame is then blended with the background. The
 * smoothed mask, the last small luma and the fitted picture persist between frames. One mutex
 * guards this state and is held for a whole frame, so a settings call may wait for the frame in
 * work.
 */
#include "common/media/background-remover/background-remover.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/foundation/folders.h"
#include "common/foundation/log-message.h"
#include "common/media/background-remover/picture-file.h"
#include "libyuv/convert.h"
#include "libyuv/planar_functions.h"
#include "libyuv/scale.h"

using removersteps::BilinearTap;
using removersteps::BoxFilter;
using removersteps::GaussianBlur;
using removersteps::ResizeBilinear;

namespace {

constexpr double kSigmaPerWidth = 0.016666666666666666;  // a blur of width / 60
constexpr float kGuidedEpsilon = 0.001f;
constexpr float kBlurEpsilon = 0.001f;

}  // namespace

BackgroundRemover::BackgroundRemover() = default;
BackgroundRemover::~BackgroundRemover() = default;

void BackgroundRemover::SetInternalSize(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  internalWidth_ = width;
  internalHeight_ = height;
  if (mode_ == Mode::kPicture) PrepareBackground();
}

bool BackgroundRemover::HasSegmenter() {
  std::lock_guard<std::mutex> lock(mutex_);
  return segmenter_ != nullptr;
}

bool BackgroundRemover::CreateSegmenter() {
  // Built before the lock is taken, so frames are not held up meanwhile; a failure leaves the
  // current segmenter in place.
  std::unique_ptr<PersonSegmenter> segmenter = PersonSegmenter::Create();
  if (!segmenter) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  segmenter_ = std::move(segmenter);
  // A new segmenter's masks owe nothing to the old one's.
  smoothed_ = FloatPlane();
  return true;
}

bool BackgroundRemover::SetBlur() {
  // Both helpers take the mutex themselves and it is not recursive, so they must run before this
  // method locks it.
  if (!HasSegmenter() && !CreateSegmenter()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = Mode::kBlur;
  return true;
}

bool BackgroundRemover::SetBackgroundImage(const char* name) {
  if (!HasSegmenter() && !CreateSegmenter()) return false;
  const std::string path = removersteps::BackgroundPath(name ? name : "", GetBackgroundsFolder());
  // Decoded outside the lock: frames keep flowing with the previous mode meanwhile.
  DecodedPicture picture;
  std::string reason;
  if (!ReadPictureFile(path, &picture, &reason)) {
    VLOG(kLogError) << "BackgroundRemover: cannot read the background " << path << ": " << reason;
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  picture_ = std::move(picture.rgb);
  pictureWidth_ = picture.width;
  pictureHeight_ = picture.height;
  mode_ = Mode::kPicture;
  PrepareBackground();
  return true;
}

// Expects the mutex to be held. Cuts a centred part out of the picture, converts it to I420 and
// scales it to the internal size once, so that Process only has to blend. The decoded picture is
// kept, because a new frame size starts again from it.
void BackgroundRemover::PrepareBackground() {
  if (picture_.empty() || internalWidth_ <= 0 || internalHeight_ <= 0) return;
  const removersteps::Rect crop =
      removersteps::CenteredCrop(internalWidth_, internalHeight_, pictureWidth_, pictureHeight_);
  if (crop.width <= 0 || crop.height <= 0) return;
  const int32_t cropChromaWidth = (crop.width + 1) / 2;
  const int32_t cropChromaHeight = (crop.height + 1) / 2;
  cropY_.resize(static_cast<size_t>(crop.width) * crop.height);
  cropU_.resize(static_cast<size_t>(cropChromaWidth) * cropChromaHeight);
  cropV_.resize(cropU_.size());
  const size_t pictureStride = static_cast<size_t>(pictureWidth_) * 3;
  // The picture has 3 bytes per pixel, so in one 100 pixels wide a crop at x 10, y 2 starts at
  // byte 2 * 300 + 30 = 630. The conversion keeps the full picture's stride to step over what lies
  // beside the crop.
  const uint8_t* origin =
      picture_.data() + static_cast<size_t>(crop.y) * pictureStride + size_t(crop.x) * 3;
  libyuv::RAWToI420(origin, static_cast<int>(pictureStride), cropY_.data(), crop.width,
                    cropU_.data(), cropChromaWidth, cropV_.data(), cropChromaWidth, crop.width,
                    crop.height);
  const int32_t chromaWidth = (internalWidth_ + 1) / 2;
  const int32_t chromaHeight = (internalHeight_ + 1) / 2;
  backgroundY_.resize(static_cast<size_t>(internalWidth_) * internalHeight_);
  backgroundU_.resize(static_cast<size_t>(chromaWidth) * chromaHeight);
  backgroundV_.resize(backgroundU_.size());
  libyuv::I420Scale(cropY_.data(), crop.width, cropU_.data(), cropChromaWidth, cropV_.data(),
                    cropChromaWidth, crop.width, crop.height, backgroundY_.data(), internalWidth_,
                    backgroundU_.data(), chromaWidth, backgroundV_.data(), chromaWidth,
                    internalWidth_, internalHeight_, libyuv::kFilterBox);
}

void BackgroundRemover::Process(uint8_t* y, int32_t strideY, uint8_t* u, int32_t strideU,
                                uint8_t* v, int32_t strideV, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!segmenter_ || width <= 0 || height <= 0) return;
  // The internal size is also the size at which BlurPlane reads the refined mask, so it has to
  // match the frame before any of the steps below run.
  if (width != internalWidth_ || height != internalHeight_) {
    VLOG(kLogWarning) << "BackgroundRemover: changes internal size from " << internalWidth_ << "x"
                      << internalHeight_ << " to " << width << "x" << height;
    internalWidth_ = width;
    internalHeight_ = height;
    if (mode_ == Mode::kPicture) PrepareBackground();
  }
  if (!SegmentAndSmooth(y, strideY, u, strideU, v, strideV, width, height)) return;
  RefineMask(y, strideY, width, height, removersteps::RefineFactor(width));

  const int32_t chromaWidth = (width + 1) / 2;
  const int32_t chromaHeight = (height + 1) / 2;
  const uint8_t* backY = nullptr;
  const uint8_t* backU = nullptr;
  const uint8_t* backV = nullptr;
  if (mode_ == Mode::kBlur) {
    // BlurPlane weights each point by this frame's refined mask, so it must follow RefineMask.
    // Sigma scales with the plane, about 21.3 for luma 1280 wide and 10.7 for its chroma 640 wide,
    // which is the same spread in the picture.
    BlurPlane(y, strideY, width, height, width * kSigmaPerWidth, &blurredY_);
    BlurPlane(u, strideU, chromaWidth, chromaHeight, chromaWidth * kSigmaPerWidth, &blurredU_);
    BlurPlane(v, strideV, chromaWidth, chromaHeight, chromaWidth * kSigmaPerWidth, &blurredV_);
    backY = blurredY_.data();
    backU = blurredU_.data();
    backV = blurredV_.data();
  } else {
    // Planes that are still empty would be read past their end by the blend, so the frame is left
    // as it is.
    if (backgroundY_.size() != static_cast<size_t>(width) * height) return;
    backY = backgroundY_.data();
    backU = backgroundU_.data();
    backV = backgroundV_.data();
  }
  // Mask 255 keeps the frame, 0 shows the background.
  libyuv::I420Blend(y, strideY, u, strideU, v, strideV, backY, width, backU, chromaWidth, backV,
                    chromaWidth, refined_.data(), width, y, strideY, u, strideU, v, strideV, width,
                    height);
}

// Blends the segmenter's mask into the running one, with a weight for each point taken from the
// local motion and the new mask value. Answers false when there is no usable mask, before any
// history has been touched.
bool BackgroundRemover::SegmentAndSmooth(const uint8_t* y, int32_t strideY, const uint8_t* u,
                                         int32_t strideU, const uint8_t* v, int32_t strideV,
                                         int32_t width, int32_t height) {
  int32_t maskWidth = 0;
  int32_t maskHeight = 0;
  if (!segmenter_->Segment(y, strideY, u, strideU, v, strideV, width, height, &rawMask_, &maskWidth,
                           &maskHeight)) {
    return false;
  }
  if (maskWidth <= 0 || maskHeight <= 0 ||
      rawMask_.size() < static_cast<size_t>(maskWidth) * maskHeight) {
    return false;
  }
  rawWidth_ = maskWidth;
  rawHeight_ = maskHeight;
  const size_t maskSize = static_cast<size_t>(maskWidth) * maskHeight;

  // The last luma becomes the previous one without a copy. This happens only once a mask is there,
  // so motion is measured against the last frame that had one, not against a frame whose
  // segmentation failed.
  std::swap(currentLuma_, previousLuma_);
  const int32_t smallWidth = std::max(1, maskWidth / 4);
  const int32_t smallHeight = std::max(1, maskHeight / 4);
  const size_t smallSize = static_cast<size_t>(smallWidth) * smallHeight;
  currentLuma_.resize(smallSize);
  libyuv::ScalePlane(y, strideY, width, height, currentLuma_.data(), smallWidth, smallWidth,
                     smallHeight, libyuv::kFilterBox);

  // Without history of this size, as on the first frame or after the mask's size changes, there is
  // nothing to blend with and the raw mask is taken over as it is.
  if (smoothed_.width != maskWidth || smoothed_.height != maskHeight ||
      previousLuma_.size() != smallSize) {
    smoothed_.Resize(maskWidth, maskHeight);
    std::copy(rawMask_.begin(), rawMask_.begin() + maskSize, smoothed_.values.begin());
    return true;
  }
  motionRowMax_.resize(smallSize);
  motion_.resize(smallSize);
  removersteps::MotionMap(currentLuma_.data(), previousLuma_.data(), smallWidth, smallHeight,
                          motionRowMax_.data(), motion_.data());
  for (int32_t row = 0; row < maskHeight; ++row) {
    // The motion map has a quarter of the mask's width and height, so its points are shared: with
    // 144 mask rows on 36 motion rows, rows 4 to 7 all read motion row 1.
    const int32_t motionRow = std::min(smallHeight * row / maskHeight, smallHeight - 1);
    const uint8_t* motion = motion_.data() + static_cast<size_t>(motionRow) * smallWidth;
    const float* raw = rawMask_.data() + static_cast<size_t>(row) * maskWidth;
    float* smoothed = smoothed_.Row(row);
    for (int32_t column = 0; column < maskWidth; ++column) {
      const int32_t motionColumn = std::min(smallWidth * column / maskWidth, smallWidth - 1);
      const float value = raw[column];
      const float keep = removersteps::SmoothingWeight(motion[motionColumn], value);
      // The result is the next frame's past. At a steady weight of 0.75, a point whose raw mask
      // drops from 1 to 0 goes through 0.75 and then 0.5625.
      smoothed[column] = smoothed[column] * keep + (1.0f - keep) * value;
    }
  }
  return true;
}

// A guided filter with the luma as its guide. At reduced size it fits mask = a * luma + b around
// each point, then scales up only a and b and applies them to the full-size luma, so the mask
// follows edges the small planes cannot hold. A factor of 4 would turn 1280 by 720 into 320 by
// 180.
void BackgroundRemover::RefineMask(const uint8_t* y, int32_t strideY, int32_t width, int32_t height,
                                   int32_t factor) {
  const int32_t n = std::max(1, width / factor);
  const int32_t d = std::max(1, height / factor);
  const size_t count = static_cast<size_t>(n) * d;
  smallGuide_.resize(count);
  libyuv::ScalePlane(y, strideY, width, height, smallGuide_.data(), n, n, d, libyuv::kFilterBox);

  guide_.Resize(n, d);
  guideMask_.Resize(n, d);
  guideSquare_.Resize(n, d);
  guideProduct_.Resize(n, d);
  ResizeBilinear(smoothed_, &guideMask_, &resizeTaps_);
  for (size_t i = 0; i < count; ++i) {
    const float value = smallGuide_[i] / 255.0f;
    guide_.values[i] = value;
    guideSquare_.values[i] = value * value;
    guideProduct_.values[i] = value * guideMask_.values[i];
  }
  const int32_t radius = removersteps::GuideRadius(n);
  BoxFilter(guide_, radius, &meanGuide_, &sums_);
  BoxFilter(guideMask_, radius, &meanMask_, &sums_);
  BoxFilter(guideSquare_, radius, &meanSquare_, &sums_);
  BoxFilter(guideProduct_, radius, &meanProduct_, &sums_);
  coefficientA_.Resize(n, d);
  coefficientB_.Resize(n, d);
  for (size_t i = 0; i < count; ++i) {
    const float meanI = meanGuide_.values[i];
    const float meanP = meanMask_.values[i];
    // The slope is the covariance of luma and mask over the variance of the luma: 0.02 over 0.04
    // gives about 0.49. In a flat area both are near 0, so the epsilon pulls the slope to 0 and b
    // becomes the mean of the mask.
    const float a = (meanProduct_.values[i] - meanI * meanP) /
                    (meanSquare_.values[i] - meanI * meanI + kGuidedEpsilon);
    coefficientA_.values[i] = a;
    coefficientB_.values[i] = meanP - a * meanI;
  }
  // Each point lies in the windows of its neighbours too, every one with its own fit; averaging
  // the coefficients evens out the differences between them.
  BoxFilter(coefficientA_, radius, &meanA_, &sums_);
  BoxFilter(coefficientB_, radius, &meanB_, &sums_);

  // Back to the frame's size: the column taps once, then row by row.
  columnTaps_.resize(width);
  for (int32_t x = 0; x < width; ++x) columnTaps_[x] = BilinearTap(x, n, width);
  rowA_.resize(n);
  rowB_.resize(n);
  refined_.resize(static_cast<size_t>(width) * height);
  for (int32_t row = 0; row < height; ++row) {
    const removersteps::Tap tap = BilinearTap(row, d, height);
    const float* upperA = meanA_.Row(tap.first);
    const float* lowerA = meanA_.Row(tap.second);
    const float* upperB = meanB_.Row(tap.first);
    const float* lowerB = meanB_.Row(tap.second);
    for (int32_t i = 0; i < n; ++i) {
      rowA_[i] = upperA[i] + (lowerA[i] - upperA[i]) * tap.weight;
      rowB_[i] = upperB[i] + (lowerB[i] - upperB[i]) * tap.weight;
    }
    const uint8_t* guide = y + static_cast<size_t>(row) * strideY;
    uint8_t* out = refined_.data() + static_cast<size_t>(row) * width;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t first = columnTaps_[x].first;
      const int32_t second = columnTaps_[x].second;
      const float weight = columnTaps_[x].weight;
      const float a = rowA_[first] + (rowA_[second] - rowA_[first]) * weight;
      const float b = rowB_[first] + (rowB_[second] - rowB_[first]) * weight;
      const float q = guide[x] / 255.0f * a + b;
      // 0.25 and below is background, 0.75 and above the person.
      const float alpha = std::clamp(2.0f * (q - 0.25f), 0.0f, 1.0f);
      // Adding 0.5 rounds to the nearest value: a q of 0.5 gives an alpha of 0.5 and a mask of
      // 128.
      out[x] = static_cast<uint8_t>(alpha * 255.0f + 0.5f);
    }
  }
}

// Blurs at a quarter of the plane's width and height and scales the result back up, so the kernel
// stays short. The three planes take turns in the same scratch buffers, and only `out` outlasts
// the call. The mask is scaled from the internal size to the plane at hand, which also fits it to
// the chroma.
void BackgroundRemover::BlurPlane(const uint8_t* plane, int32_t stride, int32_t width,
                                  int32_t height, double sigma, std::vector<uint8_t>* out) {
  const int32_t e = std::max(1, width / 4);
  const int32_t f = std::max(1, height / 4);
  const size_t count = static_cast<size_t>(e) * f;
  blurSmall_.resize(count);
  smallMask_.resize(count);
  libyuv::ScalePlane(plane, stride, width, height, blurSmall_.data(), e, e, f, libyuv::kFilterBox);
  libyuv::ScalePlane(refined_.data(), internalWidth_, internalWidth_, internalHeight_,
                     smallMask_.data(), e, e, f, libyuv::kFilterBox);
  // Weighted by how much background each point is, so the person does not bleed into it.
  blurValue_.Resize(e, f);
  blurWeight_.Resize(e, f);
  blurWeighted_.Resize(e, f);
  for (size_t i = 0; i < count; ++i) {
    const float value = blurSmall_[i];
    const float weight = 1.0f - smallMask_[i] / 255.0f;
    blurValue_.values[i] = value;
    blurWeight_.values[i] = weight;
    blurWeighted_.values[i] = weight * value;
  }
  // Sigma shrinks with the plane, from 21.3 to about 5.3 for a width of 1280, and does not go
  // below 1.
  const double smallSigma = std::max(1.0, sigma / 4.0);
  GaussianBlur(blurValue_, &blurredValue_, smallSigma, &sums_);
  GaussianBlur(blurWeight_, &blurredWeight_, smallSigma, &sums_);
  GaussianBlur(blurWeighted_, &blurredWeighted_, smallSigma, &sums_);
  // Dividing the blurred weighted values by the blurred weights averages over the background
  // alone. Where background of 100 and person of 200 share a window equally, the plain blur gives
  // 150, while this gives (150 * 0.001 + 50) / 0.501, about 100.
  for (size_t i = 0; i < count; ++i) {
    // Inside the person the weight is near 0 and this falls back to the plain blur.
    const float result = (blurredValue_.values[i] * kBlurEpsilon + blurredWeighted_.values[i]) /
                         (blurredWeight_.values[i] + kBlurEpsilon);
    blurSmall_[i] = static_cast<uint8_t>(std::clamp(result, 0.0f, 255.0f) + 0.5f);
  }
  out->resize(static_cast<size_t>(width) * height);
  libyuv::ScalePlane(blurSmall_.data(), e, e, f, out->data(), width, width, height,
                     libyuv::kFilterBilinear);
}
