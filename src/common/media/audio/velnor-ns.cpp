/*
 * Wraps WebRTC's noise suppressor in a C-style handle that takes one mono frame at a time.
 * Creation checks the model text, maps the attenuation limit to a suppression level and fixes the
 * frame length; each frame then passes through the state's own audio buffer, where it is split
 * into bands, analysed, suppressed and merged again. The noise estimate carries over between
 * frames, so a state must see the frames of one stream in order.
 */
#include "common/media/audio/velnor-ns.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "common/foundation/log-message.h"
#include "common/media/audio/stand-in-model.h"
#include "modules/audio_processing/audio_buffer.h"
#include "modules/audio_processing/ns/noise_suppressor.h"

namespace {

constexpr int kRate = 48000;
constexpr std::size_t kFrame = 480;
constexpr std::size_t kMaxModelBytes = 64 * 1024;

// Only a strictly smaller distance replaces the best level, so a tie goes to the weaker one: a
// limit of 15 is 3 away from both 12 and 18 and gives 12. A limit of 100 ends at 21.
webrtc::NsConfig::SuppressionLevel NearestLevel(float attenLimDb) {
  using Level = webrtc::NsConfig::SuppressionLevel;
  constexpr std::array<std::pair<float, Level>, 4> kLevels = {
      {{6.f, Level::k6dB}, {12.f, Level::k12dB}, {18.f, Level::k18dB}, {21.f, Level::k21dB}}};
  Level best = kLevels[0].second;
  float distance = std::fabs(attenLimDb - kLevels[0].first);
  for (const auto& [db, level] : kLevels) {
    if (std::fabs(attenLimDb - db) < distance) {
      distance = std::fabs(attenLimDb - db);
      best = level;
    }
  }
  return best;
}

bool ReadModel(const char* path, StandInModel* model) {
  if (path == nullptr) return false;
  int fd = OpenModelFile(path);
  if (fd < 0) return false;
  std::string text(kMaxModelBytes, '\0');
  std::size_t used = 0;
  // One read may deliver fewer bytes than asked for, so the loop goes on until the end of the file
  // or a full buffer.
  while (used < text.size()) {
    ssize_t got = read(fd, text.data() + used, text.size() - used);
    if (got < 0) {
      close(fd);
      return false;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  close(fd);
  text.resize(used);
  return ParseStandInModel(text, "velnor-ns 1", model);
}

}  // namespace

struct VelnorNsState {
  VelnorNsState(webrtc::NsConfig config, std::size_t frameLength)
      : frameLength(frameLength),
        buffer(kRate, 1, kRate, 1, kRate, 1),
        suppressor(config, kRate, 1) {}

  std::size_t frameLength;
  webrtc::AudioBuffer buffer;
  webrtc::NoiseSuppressor suppressor;
  float postFilterBeta = 0.f;
  float minDbThresh = 0.f;
  float maxDbErbThresh = 0.f;
  float maxDbDfThresh = 0.f;
};

VelnorNsState* velnor_ns_create(const char* model_path, float atten_lim_db) {
  StandInModel model;
  if (!ReadModel(model_path, &model)) return nullptr;
  webrtc::NsConfig config;
  config.target_level = NearestLevel(atten_lim_db);
  return new VelnorNsState(config, static_cast<std::size_t>(model.frameSize));
}

void velnor_ns_free(VelnorNsState* state) {
  delete state;
}

std::size_t velnor_ns_get_frame_length(const VelnorNsState* state) {
  return state ? state->frameLength : 0;
}

float velnor_ns_process_frame(VelnorNsState* state, const float* input, float* output) {
  if (state == nullptr) return 0.f;
  if (state->frameLength != kFrame) {
    std::copy(input, input + state->frameLength, output);
    return 0.f;
  }
  float* samples = state->buffer.channels()[0];
  // The suppressor expects floats in the 16-bit range, so 0.5 becomes 16384 here and is scaled
  // back after the merge.
  for (std::size_t k = 0; k < kFrame; ++k) samples[k] = input[k] * 32768.f;
  state->buffer.SplitIntoFrequencyBands();
  // Analyze updates the noise estimate that Process filters with, so it has to come first.
  state->suppressor.Analyze(state->buffer);
  state->suppressor.Process(&state->buffer);
  state->buffer.MergeFrequencyBands();
  double kept = 0.0, removed = 0.0;
  for (std::size_t k = 0; k < kFrame; ++k) {
    output[k] = samples[k] * (1.f / 32768.f);
    kept += double(output[k]) * output[k];
    removed += double(input[k] - output[k]) * (input[k] - output[k]);
  }
  // Kept against removed energy in dB: equal energies give 0, ten times more kept than removed
  // gives 10. The small constants make digital silence 0 dB instead of zero divided by zero.
  return static_cast<float>(10.0 * std::log10((kept + 1e-12) / (removed + 1e-12)));
}

namespace {

void NoteParametersKept() {
  static std::once_flag once;
  std::call_once(once, [] {
    VLOG(kLogInfo) << "velnor-ns: post-filter beta and thresholds are kept, WebRTC's noise "
                      "suppressor has no counterpart for them";
  });
}

}  // namespace

void velnor_ns_set_post_filter_beta(VelnorNsState* state, float beta) {
  if (state == nullptr) return;
  state->postFilterBeta = beta;
  NoteParametersKept();
}

void velnor_ns_set_thresholds(VelnorNsState* state, float min_db_thresh, float max_db_erb_thresh,
                              float max_db_df_thresh) {
  if (state == nullptr) return;
  state->minDbThresh = min_db_thresh;
  state->maxDbErbThresh = max_db_erb_thresh;
  state->maxDbDfThresh = max_db_df_thresh;
  NoteParametersKept();
}
