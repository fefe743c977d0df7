/*
 * Turns 48 kHz mono frames into voice probabilities with WebRTC's voice detectors. A model is just
 * the parsed text, and a state copies the frame size from it at creation. The resampler, feature
 * extractor, detectors and tone check in a state all carry history between frames, so each stream
 * needs its own state and its frames in order. WEBRTC_USE_RNNOISE settles at compile time whether
 * the RNN's answer is final or only gates the other detector.
 */
#include "common/media/audio/velnor-rnn-vad.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/media/audio/stand-in-model.h"
#include "common/media/audio/steady-tone-check.h"
#include "common_audio/include/audio_util.h"
#include "common_audio/resampler/include/push_resampler.h"
#include "modules/audio_processing/agc2/cpu_features.h"
#include "modules/audio_processing/agc2/rnn_vad/common.h"
#include "modules/audio_processing/agc2/rnn_vad/features_extraction.h"
#include "modules/audio_processing/agc2/rnn_vad/rnn.h"
#include "modules/audio_processing/vad/voice_activity_detector.h"

namespace {

constexpr int kRate = 48000;
constexpr std::size_t kFrame = 480;
// The tone check is fed the same 24 kHz frame as the feature extractor, so both must agree on 240
// samples.
static_assert(SteadyToneCheck::kFrame == webrtc::rnn_vad::kFrameSize10ms24kHz);

}  // namespace

struct VelnorRnnVadModel {
  StandInModel model;
};

struct VelnorRnnVadState {
  explicit VelnorRnnVadState(const webrtc::AvailableCpuFeatures& cpu) : features(cpu), rnn(cpu) {
    resampler.InitializeIfNeeded(kRate, webrtc::rnn_vad::kSampleRate24kHz, 1);
  }

  int frameSize = 0;
  webrtc::PushResampler<float> resampler;
  webrtc::rnn_vad::FeaturesExtractor features;
  webrtc::rnn_vad::RnnVad rnn;
  webrtc::VoiceActivityDetector voicing;
  SteadyToneCheck tone;
  std::array<float, webrtc::rnn_vad::kFrameSize10ms24kHz> frame24k{};
  std::array<float, webrtc::rnn_vad::kFeatureVectorSize> featureVector{};
  std::array<int16_t, kFrame> frame16{};
};

VelnorRnnVadModel* velnor_rnn_vad_model_from_buffer(const void* data, std::size_t size) {
  if (data == nullptr || size == 0) return nullptr;
  StandInModel model;
  if (!ParseStandInModel(std::string_view(static_cast<const char*>(data), size), "velnor-rnn-vad 1",
                         &model))
    return nullptr;
  return new VelnorRnnVadModel{model};
}

void velnor_rnn_vad_model_free(VelnorRnnVadModel* model) {
  delete model;
}

int velnor_rnn_vad_get_frame_size(const VelnorRnnVadModel* model) {
  return model ? model->model.frameSize : 0;
}

VelnorRnnVadState* velnor_rnn_vad_create(const VelnorRnnVadModel* model) {
  if (model == nullptr) return nullptr;
  auto* state = new VelnorRnnVadState(webrtc::GetAvailableCpuFeatures());
  state->frameSize = model->model.frameSize;
  return state;
}

void velnor_rnn_vad_destroy(VelnorRnnVadState* state) {
  delete state;
}

float velnor_rnn_vad_process_frame(VelnorRnnVadState* state, float* out, const float* in) {
  if (state == nullptr) return 0.f;
  // The copy comes before the frame size check, so `out` is filled even when the model declares
  // another length and the answer is 0.
  if (out != nullptr) std::copy(in, in + state->frameSize, out);
  if (state->frameSize != static_cast<int>(kFrame)) return 0.f;
  state->resampler.Resample(in, kFrame, state->frame24k.data(), state->frame24k.size());
  const bool silence =
      state->features.CheckSilenceComputeFeatures(state->frame24k, state->featureVector);
  const float rnn = state->rnn.ComputeVadProbability(state->featureVector, silence);
#if WEBRTC_USE_RNNOISE
  return rnn;
#else
  // Without its weights the RNN only passes the silence gate on (0 for silence, 1 otherwise);
  // the pitch and GMM detector gives the probability, but takes a pure tone for voice as well.
  for (std::size_t k = 0; k < kFrame; ++k) state->frame16[k] = webrtc::FloatS16ToS16(in[k]);
  // The voicing detector and the tone check get the frame even when silence already makes the
  // result 0, because a skipped frame would leave a gap in their history.
  state->voicing.ProcessChunk(state->frame16.data(), kFrame, kRate);
  state->tone.Push(state->frame24k.data());
  if (state->tone.IsTone()) return 0.f;
  // With the RNN at 0 or 1, the product is 0 in silence and the voicing probability otherwise: 1 *
  // 0.7 gives 0.7.
  return std::clamp(rnn * state->voicing.last_voice_probability(), 0.f, 1.f);
#endif
}
