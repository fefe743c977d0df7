/*
 * Rates how likely each capture block is to contain voice, reading the audio without changing it.
 * The constructor loads the model into memory and checks it, Initialize builds one state per
 * channel for each new stream, and Process runs the channels and publishes the highest result.
 * probability_ and analysing_ are atomics, the second telling whether blocks are being analysed at
 * present. Without a model no states are built, so Process only clears that flag.
 */
#include "common/media/audio/rnnoise-voice-analyzer.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/foundation/folders.h"
#include "common/foundation/log-message.h"
#include "common/media/audio/stand-in-model.h"
#include "common/media/audio/velnor-rnn-vad.h"
#include "modules/audio_processing/audio_buffer.h"

namespace {

// A bound on what is read into memory; real models of this kind are well below it.
constexpr off_t kMaxModelBytes = 64 * 1024 * 1024;

// The whole file, or false when a read fails.
bool ReadAll(int fd, std::vector<char>* bytes) {
  // read may deliver fewer bytes than asked for, so it repeats from where it stopped. An end of
  // file before the buffer is full, as when the file shrinks meanwhile, counts as a failure.
  std::size_t used = 0;
  while (used < bytes->size()) {
    ssize_t got = read(fd, bytes->data() + used, bytes->size() - used);
    if (got <= 0) return false;
    used += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

RnNoiseVoiceAnalyzer::RnNoiseVoiceAnalyzer() : RnNoiseVoiceAnalyzer(GetDenoiserModelPath()) {}

RnNoiseVoiceAnalyzer::RnNoiseVoiceAnalyzer(const std::string& path) {
  if (path.empty()) {
    VLOG(kLogError) << "RnNoiseVoiceAnalyzer: cannot locate the model file";
    return;
  }
  int fd = OpenModelFile(path.c_str());
  if (fd < 0) {
    VLOG(kLogError) << "RnNoiseVoiceAnalyzer: cannot open " << path;
    return;
  }
  struct stat info {};
  // A failed fstat is treated like an empty file.
  const off_t size = fstat(fd, &info) == 0 ? info.st_size : 0;
  if (size <= 0) {
    VLOG(kLogError) << "RnNoiseVoiceAnalyzer: empty model file " << path;
    close(fd);
    return;
  }
  // Checked before the resize, so an oversized file costs no memory; exactly 64 MiB still passes.
  if (size > kMaxModelBytes) {
    VLOG(kLogError) << "RnNoiseVoiceAnalyzer: cannot read " << path;
    close(fd);
    return;
  }
  modelBytes_.resize(static_cast<std::size_t>(size));
  const bool read = ReadAll(fd, &modelBytes_);
  close(fd);
  if (!read) {
    VLOG(kLogError) << "RnNoiseVoiceAnalyzer: cannot read " << path;
    modelBytes_.clear();
    return;
  }
  // The bytes stay in modelBytes_ as long as model_ exists, because the model may refer to them
  // instead of holding a copy. Keep that order: the failure paths below clear them only when there
  // is no model left.
  model_ = velnor_rnn_vad_model_from_buffer(modelBytes_.data(), modelBytes_.size());
  if (model_ == nullptr) {
    VLOG(kLogError) << "RnNoiseVoiceAnalyzer: " << path << " is not a usable model";
    modelBytes_.clear();
    return;
  }
  const int frameSize = velnor_rnn_vad_get_frame_size(model_);
  // Process passes whole blocks of kFrameSize samples, so a library with another frame size cannot
  // be used.
  if (frameSize != kFrameSize) {
    VLOG(kLogError) << "RnNoiseVoiceAnalyzer: library frame size is " << frameSize << ", expected "
                    << kFrameSize;
    velnor_rnn_vad_model_free(model_);
    model_ = nullptr;
    modelBytes_.clear();
    return;
  }
  VLOG(kLogInfo) << "RnNoiseVoiceAnalyzer: model loaded from " << path << " (" << size << " bytes)";
}

RnNoiseVoiceAnalyzer::~RnNoiseVoiceAnalyzer() {
  // The states were created from the model, so they go before it.
  DestroyStates();
  velnor_rnn_vad_model_free(model_);
}

void RnNoiseVoiceAnalyzer::DestroyStates() {
  for (VelnorRnnVadState* state : states_) velnor_rnn_vad_destroy(state);
  states_.clear();
}

void RnNoiseVoiceAnalyzer::Initialize(int sample_rate_hz, int num_channels) {
  // Every stream starts the analysis afresh, without the history of the previous one.
  DestroyStates();
  // Cleared before anything else is decided, so the last stream's probability is not taken for a
  // current one.
  analysing_.store(false, std::memory_order_relaxed);
  const int32_t previous = sampleRate_;
  sampleRate_ = sample_rate_hz;
  // Depends on the rate alone and can be true without a model, which is why Process and ToString
  // also look at states_.
  active_ = sample_rate_hz == kSampleRate;
  if (model_ == nullptr) return;
  if (sample_rate_hz != kSampleRate) {
    if (sample_rate_hz != previous)
      VLOG(kLogInfo) << "RnNoiseVoiceAnalyzer: idle, capture runs at " << sample_rate_hz
                     << " Hz and the model only works at " << kSampleRate;
    return;
  }
  if (num_channels < 1 || num_channels > kMaxChannels) {
    VLOG(kLogWarning) << "RnNoiseVoiceAnalyzer: disabled, unexpected channel count "
                      << num_channels;
    active_ = false;
    return;
  }
  for (int i = 0; i < num_channels; ++i) {
    VelnorRnnVadState* state = velnor_rnn_vad_create(model_);
    if (state == nullptr) {
      VLOG(kLogError) << "RnNoiseVoiceAnalyzer: cannot create state for channel " << i;
      // One failure drops them all: if the third of four channels fails, the first two states go
      // as well, and the stage idles instead of judging by some of the channels.
      DestroyStates();
      active_ = false;
      return;
    }
    states_.push_back(state);
  }
  if (sample_rate_hz != previous)
    VLOG(kLogInfo) << "RnNoiseVoiceAnalyzer: running on " << num_channels << " channel(s) at "
                   << sample_rate_hz << " Hz";
}

void RnNoiseVoiceAnalyzer::Process(webrtc::AudioBuffer* audio) {
  // Fewer channels than states are accepted, more are not. A rejected block clears the flag but
  // leaves the last probability in place.
  if (!active_ || states_.empty() || audio == nullptr ||
      audio->num_frames() != static_cast<std::size_t>(kFrameSize) ||
      audio->num_channels() > states_.size()) {
    analysing_.store(false, std::memory_order_relaxed);
    return;
  }
  const float* const* channels = audio->channels_const();
  // Voice on one channel is enough: 0.1 and 0.8 give 0.8, where an average would give 0.45.
  float highest = 0.f;
  for (std::size_t c = 0; c < audio->num_channels(); ++c) {
    // Only the returned probability is used here; the frame written to scratch_ is overwritten by
    // the next channel.
    const float q = velnor_rnn_vad_process_frame(states_[c], scratch_.data(), channels[c]);
    if (q > highest) highest = q;
  }
  probability_.store(highest, std::memory_order_relaxed);
  analysing_.store(true, std::memory_order_relaxed);
}

std::string RnNoiseVoiceAnalyzer::ToString() const {
  // Tested first, since active_ may be true even though no model was loaded.
  if (model_ == nullptr) return "RnNoiseVoiceAnalyzer(no model)";
  if (active_ && !states_.empty()) return "RnNoiseVoiceAnalyzer(analyzing)";
  return "RnNoiseVoiceAnalyzer(idle)";
}
