// The capture and render streams of AudioDeviceLinux: their initialisation with the format
// negotiation and the device error report, the start and stop of the streaming threads, and
// the two loops.

#include <pthread.h>

#include <cmath>
#include <cstring>

#include <json/json.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "common/media/audio/audio-device-linux.h"
#include "rtc_base/logging.h"

namespace {

// Negotiate takes the first rate that is accepted, so the order here is the order of preference.
// Each rate is a multiple of 100, which makes rate / 100 an exact 10 ms block: 48000 gives 480
// frames and 44100 gives 441. A rate such as 11025 would be cut to 110 frames per block.
constexpr uint32_t kRates[] = {48000, 44100, 16000, 96000, 32000, 8000};
// The server's buffering per stream, in 10 ms blocks: capture keeps up to 100 ms, playout
// targets 20 ms (30 ms at 44.1 kHz, as the shared engine asked for there).
constexpr uint32_t kCaptureBufferBlocks = 10;
constexpr uint32_t kRenderBufferBlocks = 2;
constexpr uint32_t kRenderBufferBlocks44k = 3;

}  // namespace

// The level is the mean absolute value of the first channel relative to full scale, in dB; i *
// channels steps over the other interleaved channels. A block whose samples all have magnitude
// 3277 gives 20 * log10(3277 / 32767), about -20 dB.
float AudioDeviceLinux::LevelOfBlock(const int16_t* samples, size_t frames, size_t channels) {
  if (frames == 0 || channels == 0) return kSilenceDb;
  double sum = 0;
  // The absolute value is taken as an int because 32768, the magnitude of the lowest sample, does
  // not fit in 16 bits.
  for (size_t i = 0; i < frames; ++i) sum += std::abs(static_cast<int>(samples[i * channels]));
  // Digital silence, such as the zeros written for a muted source, would otherwise reach log10(0),
  // which is minus infinity.
  if (sum == 0) return kSilenceDb;
  return static_cast<float>(20.0 * std::log10(sum / frames / 32767.0));
}

// ConnectStream sleeps in pulse_.Wait() between looks at the stream state; this signal makes it
// look again.
void AudioDeviceLinux::OnStreamState(pa_stream*, void* self) {
  static_cast<AudioDeviceLinux*>(self)->pulse_.Signal();
}

// Serves as both the read and the write callback. It is given the address of the wake's event
// descriptor, not its value, so the wake object must outlive the stream's callbacks. The byte
// count is ignored because the streaming threads ask the stream themselves how much they can move.
void AudioDeviceLinux::OnStreamRequest(pa_stream*, size_t, void* fd) {
  AudioDeviceLinuxWake::Set(*static_cast<int*>(fd));
}

// ---- initialisation ----

int32_t AudioDeviceLinux::InitSpeakerLocked() {
  if (playing_ || render_.endpoint.empty()) return -1;
  if (endpoints_.Reselect(kRender, &render_.endpoint) == -1) return -1;
  PulseEndpoint sink;
  if (!pulse_.Endpoint(PulseKind::kSink, render_.endpoint, &sink)) {
    RTC_LOG(LS_ERROR) << "failed to initialize the rendering enpoint device";
    // InitPlayout only logs the -1 returned here; the empty name is what makes it give up. The
    // endpoint must then be chosen again before another initialisation can get past its first
    // checks.
    render_.endpoint.clear();
    return -1;
  }
  render_.initialized = true;
  return 0;
}

int32_t AudioDeviceLinux::InitMicrophoneLocked() {
  if (recording_ || capture_.endpoint.empty()) return -1;
  // Loopback records the monitor of whatever output is the server's default at this moment, so the
  // name held so far is replaced at each initialisation. With a default sink "out" the source
  // looked up is "out.monitor".
  if (capture_mode_ == kCaptureLoopback) {
    std::string sink;
    PulseEndpoint monitor;
    if (!pulse_.Defaults(&sink, nullptr) || sink.empty() ||
        !pulse_.Endpoint(PulseKind::kSource, sink + ".monitor", &monitor)) {
      VLOG(kLogError) << "failed to initialize the loopback capture enpoint device";
      capture_.endpoint.clear();
      return -1;
    }
    capture_.endpoint = monitor.name;
    capture_.initialized = true;
    return 0;
  }
  if (endpoints_.Reselect(kCapture, &capture_.endpoint) == -1) return -1;
  PulseEndpoint source;
  if (!pulse_.Endpoint(PulseKind::kSource, capture_.endpoint, &source)) {
    RTC_LOG(LS_ERROR) << "failed to initialize the capturing enpoint device";
    capture_.endpoint.clear();
    return -1;
  }
  capture_.initialized = true;
  return 0;
}

// Channel counts vary fastest: with the priorities 2 and 1 the order is 48000/2, 48000/1, 44100/2
// and so on, so a preferred rate outweighs a preferred channel count. The outputs are written
// before each check, so after a failure they hold the last pair tried, which the initialisers may
// still open the stream with.
bool AudioDeviceLinux::Negotiate(bool capture, uint32_t* rate, uint16_t* channels) {
  const StreamSide& side = SideOf(capture);
  const uint16_t* priority = side.priority;
  const size_t count = side.priorities;
  const std::string& device = side.endpoint;
  for (uint32_t candidate : kRates) {
    for (size_t i = 0; i < count; ++i) {
      *rate = candidate;
      *channels = priority[i];
      // Without a format check the very first pair wins, 48000 Hz with the first channel count in
      // the priority list.
      if (!format_check_ || format_check_->Supports(capture, device, candidate, priority[i])) {
        RTC_LOG(LS_VERBOSE) << (capture ? "VoE selected this capturing format:"
                                        : "VoE selected this rendering format:")
                            << " nChannels=" << priority[i] << ", nSamplesPerSec=" << candidate;
        return true;
      }
      RTC_LOG(LS_INFO) << "nChannels=" << priority[i] << ", nSamplesPerSec=" << candidate
                       << " is not supported. No closest match.";
    }
  }
  return false;
}

// Tells the application first and then logs the details, reusing one JSON object. A failed request
// is only logged, so the diagnosis below is written either way.
void AudioDeviceLinux::ReportDeviceError(bool capture) {
  Json::Value message(Json::objectValue);
  message["type"] = capture ? "audio_input_device_error" : "audio_output_device_error";
  if (SendPipeRequest(kApplicationPipe, message, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << (capture ? "Send audio input device error to GUI: communication issue"
                                : "Send audio output device error to GUI: communication issue");
  }
  // The endpoint's own format, for diagnosis.
  PulseEndpoint endpoint;
  const StreamSide& side = SideOf(capture);
  const bool found = pulse_.Endpoint(side.kind, side.endpoint, &endpoint);
  // An endpoint that can no longer be found gets an invalid spec with zeros, so the log line keeps
  // the same fields.
  const pa_sample_spec spec = found ? endpoint.spec : pa_sample_spec{PA_SAMPLE_INVALID, 0, 0};
  const bool valid = pa_sample_spec_valid(&spec) != 0;
  message.clear();
  message["device_name"] = endpoints_.ChosenName(capture ? kCapture : kRender);
  message["format_tag"] = static_cast<int>(spec.format);
  message["channel_count"] = static_cast<int>(spec.channels);
  message["samples_per_sec"] = spec.rate;
  // The derived sizes are computed only for a valid spec and are 0 otherwise. For 16-bit stereo at
  // 48000 Hz they come to 192000 bytes per second, a block align of 4 and 16 bits per sample.
  message["avg_bytes_per_second"] =
      valid ? static_cast<unsigned>(pa_bytes_per_second(&spec)) : 0u;
  message["block_align"] = valid ? static_cast<int>(pa_frame_size(&spec)) : 0;
  message["bits_per_sample"] = valid ? static_cast<int>(pa_sample_size(&spec) * 8) : 0;
  message["cb_size"] = 0;
  VLOG(kLogError) << (capture ? "Failed to initialize audio input device: "
                              : "Failed to initialize audio output device: ")
                  << WriteCompactJson(message);
}

// Opens a corked stream and blocks until the server reports it ready or failed. On success the
// side's stream pointer takes over the reference, which ReleaseStream gives back later; an earlier
// stream must have been released before, since the pointer is simply overwritten. On failure the
// reference is dropped here and the pointer stays as it was.
bool AudioDeviceLinux::ConnectStream(bool capture, uint32_t rate, uint16_t channels) {
  const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, static_cast<uint8_t>(channels)};
  const uint32_t frame = channels * 2u;
  // Stereo at 48000 Hz has 4 bytes per frame, so a 10 ms block is 480 * 4 = 1920 bytes.
  const uint32_t block_bytes = rate / 100 * frame;
  PulseConnection::Lock lock(pulse_);
  pa_stream* stream =
      pa_stream_new(pulse_.Context(), capture ? "Velnor capture" : "Velnor playout", &spec,
                    nullptr);
  if (!stream) return false;
  pa_stream_set_state_callback(stream, &AudioDeviceLinux::OnStreamState, this);
  // Streams start corked: the streaming thread uncorks once it is ready to serve them.
  const auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
  pa_buffer_attr attr;
  int result;
  if (capture) {
    // The fields are maxlength, tlength, prebuf, minreq and fragsize; -1 leaves a value to the
    // server. For 1920-byte blocks this asks for at most 19200 bytes of buffer, delivered in
    // fragments of one block.
    attr = {kCaptureBufferBlocks * block_bytes, static_cast<uint32_t>(-1),
            static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), block_bytes};
    // Loopback is paced by the timer; a microphone wakes its thread as data arrives.
    if (capture_mode_ != kCaptureLoopback)
      pa_stream_set_read_callback(stream, &AudioDeviceLinux::OnStreamRequest,
                                  &capture_wake_->event);
    result = pa_stream_connect_record(stream, capture_.endpoint.c_str(), &attr, flags);
  } else {
    const uint32_t blocks = rate == 44100 ? kRenderBufferBlocks44k : kRenderBufferBlocks;
    // The target length sets the playout delay: 2 * 1920 = 3840 bytes for stereo at 48000 Hz, 3 *
    // 1764 = 5292 at 44100 Hz. A minimum request of one block keeps the server from asking for
    // less than the render thread writes at a time.
    attr = {static_cast<uint32_t>(-1), blocks * block_bytes, static_cast<uint32_t>(-1),
            block_bytes, static_cast<uint32_t>(-1)};
    pa_stream_set_write_callback(stream, &AudioDeviceLinux::OnStreamRequest,
                                 &render_wake_->event);
    pa_cvolume volume;
    // The level is scaled to PulseAudio's integer volume, and 0.5 is added so that the cast rounds
    // to nearest. Passing it with the connect call lets the stream begin at this volume.
    pa_cvolume_set(&volume, channels,
                   static_cast<pa_volume_t>(controls_.SpeakerLevel() * PA_VOLUME_NORM + 0.5));
    result = pa_stream_connect_playback(stream, render_.endpoint.c_str(), &attr, flags, &volume,
                                        nullptr);
  }
  bool ready = false;
  if (result >= 0) {
    // The state is read before each wait, so a change that has already happened is not waited for.
    // Failed and terminated states end the loop as well as the ready one.
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream);
      if (state == PA_STREAM_READY) ready = true;
      if (state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state)) break;
      pulse_.Wait();
    }
  }
  if (!ready) {
    TracePulseError(pulse_.Error());
    // The callbacks go first, because disconnecting changes the stream state and would otherwise
    // call back into this object.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    return false;
  }
  // The server may grant other sizes than were asked for, so the granted ones are used where they
  // are available. They are kept in frames (19200 bytes of stereo are 4800 frames), and the
  // streaming threads size their own buffers from them.
  const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream);
  if (capture) {
    capture_.stream = stream;
    rec_buffer_frames_ = got ? got->maxlength / frame : kCaptureBufferBlocks * rate / 100;
    RTC_LOG(LS_VERBOSE) << "GetBufferSize() => " << rec_buffer_frames_ << " (<=> "
                        << rec_buffer_frames_ * frame << " bytes)";
  } else {
    render_.stream = stream;
    play_buffer_frames_ = got ? got->tlength / frame : kRenderBufferBlocks * rate / 100;
    RTC_LOG(LS_VERBOSE) << "GetBufferSize() => " << play_buffer_frames_ << " (<=> "
                        << play_buffer_frames_ * frame << " bytes)";
  }
  return true;
}

// Calling this without a stream does nothing, so callers need not check. They hold the main lock
// here, and the PulseAudio lock is taken inside it; keep that order, which the streaming threads
// follow too.
void AudioDeviceLinux::ReleaseStream(bool capture) {
  pa_stream*& stream = SideOf(capture).stream;
  if (!stream) return;
  PulseConnection::Lock lock(pulse_);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  // The threads test this pointer after retaking the main lock, and null tells them that the
  // stream went away meanwhile.
  stream = nullptr;
}

void AudioDeviceLinux::CorkStream(pa_stream* stream, bool cork) {
  PulseConnection::Lock lock(pulse_);
  pulse_.Await(pa_stream_cork(stream, cork ? 1 : 0, &AudioDeviceLinux::OnStreamDone, this));
}

void AudioDeviceLinux::OnStreamDone(pa_stream*, int, void* self) {
  static_cast<AudioDeviceLinux*>(self)->pulse_.Signal();
}

// Order matters: the endpoint is confirmed, the old stream released, a format negotiated, the new
// stream connected and only then the audio buffer told the format. A side already initialised
// returns 0 untouched, and one that is playing must be stopped first.
int32_t AudioDeviceLinux::InitPlayout() {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (playing_) return -1;
  if (play_is_initialized_) return 0;
  if (render_.endpoint.empty()) return -1;
  // A failure alone does not end the initialisation; it goes on as long as an endpoint name is
  // left, which the next check decides.
  if (InitSpeakerLocked() == -1) RTC_LOG(LS_WARNING) << "InitSpeaker() failed";
  if (render_.endpoint.empty()) return -1;
  ReleaseStream(false);
  uint32_t rate = 0;
  uint16_t channels = 0;
  if (Negotiate(false, &rate, &channels)) {
    // For stereo at 48000 Hz this gives 4 bytes per frame and 480 frames per block, the units the
    // render thread works in.
    play_frame_size_ = channels * 2u;
    play_sample_rate_ = rate;
    play_block_size_ = rate / 100;
    render_.channels = channels;
  } else if (!(restart_under_way_ && restart_by_capture_)) {
    ReportDeviceError(false);
    play_is_initialized_ = true;
    return -1;
  }
  // Without a supported format (a switch of the other direction under way) the stream opens
  // with the last format tried; the format members keep their values.
  if (!ConnectStream(false, rate, channels)) {
    RTC_LOG(LS_ERROR) << "failed to open the playout stream";
    return -1;
  }
  if (audio_buffer_) {
    audio_buffer_->SetPlayoutSampleRate(play_sample_rate_);
    audio_buffer_->SetPlayoutChannels(render_.channels);
  } else {
    RTC_LOG(LS_VERBOSE) << "AudioDeviceBuffer must be attached before streaming can start";
  }
  play_is_initialized_ = true;
  RTC_LOG(LS_VERBOSE) << "render side is now initialized";
  return 0;
}

// Mirrors InitPlayout, with the endpoint settled by InitMicrophoneLocked so that loopback finds
// its monitor. Here a missing format is tolerated only during a restart that the playout side
// caused.
int32_t AudioDeviceLinux::InitRecording() {
  std::lock_guard<std::mutex> lock(main_lock_);
  if (recording_) return -1;
  if (rec_is_initialized_) return 0;
  if (capture_.endpoint.empty()) return -1;
  if (InitMicrophoneLocked() == -1) RTC_LOG(LS_WARNING) << "InitMicrophone() failed";
  if (capture_.endpoint.empty()) return -1;
  ReleaseStream(true);
  uint32_t rate = 0;
  uint16_t channels = 0;
  if (Negotiate(true, &rate, &channels)) {
    // The capture thread copies the frame and block sizes once when it starts, so they must be
    // settled before StartRecording.
    rec_frame_size_ = channels * 2u;
    rec_sample_rate_ = rate;
    rec_block_size_ = rate / 100;
    capture_.channels = channels;
  } else if (!(restart_under_way_ && !restart_by_capture_)) {
    ReportDeviceError(true);
    rec_is_initialized_ = true;
    return -1;
  }
  // Without a supported format (a switch of the other direction under way) the stream opens
  // with the last format tried; the format members keep their values.
  if (!ConnectStream(true, rate, channels)) {
    RTC_LOG(LS_ERROR) << "failed to open the capture stream";
    return -1;
  }
  if (audio_buffer_) {
    audio_buffer_->SetRecordingSampleRate(rec_sample_rate_);
    audio_buffer_->SetRecordingChannels(capture_.channels);
  } else {
    RTC_LOG(LS_VERBOSE) << "AudioDeviceBuffer must be attached before streaming can start";
  }
  rec_is_initialized_ = true;
  RTC_LOG(LS_VERBOSE) << "capture side is now initialized";
  return 0;
}

// ---- start and stop ----

int32_t AudioDeviceLinux::StartStreamThread(bool capture) {
  if (!(capture ? rec_is_initialized_ : play_is_initialized_)) return -1;
  std::thread& thread = capture ? capture_thread_ : render_thread_;
  AudioDeviceLinuxWake& wake = capture ? *capture_wake_ : *render_wake_;
  bool& active = capture ? recording_ : playing_;
  {
    std::lock_guard<std::mutex> lock(main_lock_);
    // A thread that ended by itself stays joinable until the matching stop call joins it, so until
    // then another start returns 0 without creating a new one.
    if (thread.joinable() || active) return 0;
    // Both events are cleared before the thread exists; one left set by an earlier run would be
    // taken for this thread's start or end.
    AudioDeviceLinuxWake::Reset(wake.started);
    AudioDeviceLinuxWake::Reset(wake.ended);
    thread = std::thread([this, capture] { capture ? DoCaptureThread() : DoRenderThread(); });
  }
  // The wait has to happen outside the lock, since the new thread needs the main lock before it
  // can report that it started.
  if (AudioDeviceLinuxWake::WaitFor(wake.started, 1000)) {
    AudioDeviceLinuxWake::Reset(wake.started);
    active = true;
    RTC_LOG(LS_VERBOSE) << (capture ? "capture audio stream has now started..."
                                    : "rendering audio stream has now started...");
    return 0;
  }
  // The thread object is kept after a timeout, so the stop call can still shut the thread down and
  // join it.
  RTC_LOG(LS_VERBOSE) << (capture ? "capturing did not start up properly"
                                  : "rendering did not start up properly");
  return -1;
}

int32_t AudioDeviceLinux::StartPlayout() {
  return StartStreamThread(false);
}

int32_t AudioDeviceLinux::StopPlayout() {
  if (!play_is_initialized_) return 0;
  std::unique_lock<std::mutex> lock(main_lock_);
  if (!render_thread_.joinable()) {
    RTC_LOG(LS_VERBOSE) << "no rendering stream is active => close down the stream only";
    ReleaseStream(false);
    play_is_initialized_ = false;
    playing_ = false;
    return 0;
  }
  RTC_LOG(LS_VERBOSE) << "closing down the webrtc_core_audio_render_thread...";
  AudioDeviceLinuxWake::Set(render_wake_->shutdown);
  // The render thread retakes the main lock to cork its stream before it reports its end, so
  // waiting with the lock held would run into the timeout.
  lock.unlock();
  if (!AudioDeviceLinuxWake::WaitFor(render_wake_->ended, 2000)) {
    RTC_LOG(LS_ERROR) << "failed to close down webrtc_core_audio_render_thread";
    lock.lock();
    // A std::thread that is destroyed or assigned to while still joinable terminates the program,
    // so a thread that did not end in time is detached.
    render_thread_.detach();
    play_is_initialized_ = false;
    playing_ = false;
    return -1;
  }
  render_thread_.join();
  lock.lock();
  RTC_LOG(LS_VERBOSE) << "webrtc_core_audio_render_thread is now closed";
  // The event is cleared only after the join; cleared earlier, the thread could miss it, and left
  // set it would end the next thread at its first wait.
  AudioDeviceLinuxWake::Reset(render_wake_->shutdown);
  // The render thread leaves its stream corked but open, so it is released here, once nothing else
  // is using it.
  ReleaseStream(false);
  play_is_initialized_ = false;
  playing_ = false;
  play_delay_ms_ = 0;
  return 0;
}

int32_t AudioDeviceLinux::StartRecording() {
  return StartStreamThread(true);
}

int32_t AudioDeviceLinux::StopRecording() {
  if (!rec_is_initialized_) return 0;
  std::unique_lock<std::mutex> lock(main_lock_);
  if (!capture_thread_.joinable()) {
    RTC_LOG(LS_VERBOSE) << "no capturing stream is active => close down the stream only";
    ReleaseStream(true);
    rec_is_initialized_ = false;
    recording_ = false;
    return 0;
  }
  RTC_LOG(LS_VERBOSE) << "closing down the webrtc_core_audio_capture_thread...";
  AudioDeviceLinuxWake::Set(capture_wake_->shutdown);
  lock.unlock();
  // The result is remembered rather than returned at once, so the state below is reset for both
  // outcomes.
  bool timed_out = false;
  if (!AudioDeviceLinuxWake::WaitFor(capture_wake_->ended, 2000)) {
    RTC_LOG(LS_ERROR) << "failed to close down webrtc_core_audio_capture_thread";
    timed_out = true;
    capture_thread_.detach();
  } else {
    capture_thread_.join();
    RTC_LOG(LS_VERBOSE) << "webrtc_core_audio_capture_thread is now closed";
  }
  lock.lock();
  AudioDeviceLinuxWake::Reset(capture_wake_->shutdown);
  // No stream is released on this path because the capture thread does that itself before it sets
  // its ended event.
  rec_is_initialized_ = false;
  recording_ = false;
  rec_delay_ms_ = 0;
  return timed_out ? -1 : 0;
}
