/*
 * Plays mono 16-bit sound through PulseAudio, pulling samples from a render function. PulseAudio
 * runs its own thread; Start, called from outside it, connects a context, picks a sink and opens a
 * stream, sleeping on the loop's condition until a callback signals a change. After that OnWrite
 * feeds the stream on the PulseAudio thread. State shared by both sides is changed mostly under
 * the loop lock, and Stop takes everything down in reverse order.
 */
#include "common/media/sound-output-linux.h"

#include <cstring>

#include "common/foundation/log-message.h"

std::unique_ptr<SoundOutput> SoundOutput::Create() {
  return std::make_unique<SoundOutputLinux>();
}

SoundOutputLinux::~SoundOutputLinux() {
  Stop();
}

bool SoundOutputLinux::Start(const std::string& device_id, uint32_t sample_rate,
                             RenderFunction render) {
  running_ = true;
  render_ = std::move(render);
  loop_ = pa_threaded_mainloop_new();
  if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
    VLOG(kLogError) << "SoundOutputLinux: cannot start the stream";
    // Also right when the loop could not be created: Stop then only clears running_ and returns.
    Stop();
    return false;
  }
  // Held through the whole setup, as PulseAudio requires for calls from outside its thread. The
  // waits release it while sleeping, so callbacks can run.
  pa_threaded_mainloop_lock(loop_);
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Velnor");
  bool ready = false;
  if (context_) {
    pa_context_set_state_callback(context_, &SoundOutputLinux::OnContextState, this);
    // NOAUTOSPAWN makes the connection fail when no server is running instead of launching one.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
      for (;;) {
        // The state is read before each wait, so one reached already is not slept through. A
        // failed or terminated context ends the loop with ready still false.
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) ready = true;
        if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) break;
        pa_threaded_mainloop_wait(loop_);
      }
    }
  }
  if (!ready) {
    // Logged before Stop, which releases the context that holds the error code.
    LogFailure("SoundOutputLinux: no device enumerator, ");
    // Stop joins the PulseAudio thread, which could never finish if this thread still held the
    // lock.
    pa_threaded_mainloop_unlock(loop_);
    Stop();
    return false;
  }

  std::string sink;
  if (!ChooseSink(device_id, &sink)) {
    LogFailure("SoundOutputLinux: no output device, ");
    pa_threaded_mainloop_unlock(loop_);
    Stop();
    return false;
  }
  const pa_sample_spec spec{PA_SAMPLE_S16LE, sample_rate, 1};
  pa_proplist* properties = pa_proplist_new();
  // "1" is the default output for calls: the server routes a phone stream there.
  if (device_id == "1") pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "phone");
  stream_ = pa_stream_new_with_proplist(context_, "Velnor sound", &spec, nullptr, properties);
  pa_proplist_free(properties);
  if (!stream_) {
    LogFailure("SoundOutputLinux: cannot activate, ");
    pa_threaded_mainloop_unlock(loop_);
    Stop();
    return false;
  }
  pa_stream_set_state_callback(stream_, &SoundOutputLinux::OnStreamState, this);
  pa_stream_set_write_callback(stream_, &SoundOutputLinux::OnWrite, this);
  pa_buffer_attr buffer;
  buffer.maxlength = static_cast<uint32_t>(-1);
  // Asks for about 100 ms of buffered sound: at 48000 Hz with 2 bytes a sample, 9600 bytes. The
  // fields set to -1 leave the choice to the server.
  buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(100 * PA_USEC_PER_MSEC, &spec));
  buffer.prebuf = static_cast<uint32_t>(-1);
  buffer.minreq = static_cast<uint32_t>(-1);
  buffer.fragsize = static_cast<uint32_t>(-1);
  // A sink chosen by name pins the stream there; on the default output the server may move it.
  const pa_stream_flags_t flags = sink.empty() ? PA_STREAM_NOFLAGS : PA_STREAM_DONT_MOVE;
  bool started = false;
  if (pa_stream_connect_playback(stream_, sink.empty() ? nullptr : sink.c_str(), &buffer, flags,
                                 nullptr, nullptr) >= 0) {
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) started = true;
      if (state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state)) break;
      pa_threaded_mainloop_wait(loop_);
    }
  }
  if (!started) {
    LogFailure("SoundOutputLinux: cannot initialize, ");
    pa_threaded_mainloop_unlock(loop_);
    Stop();
    return false;
  }
  // From now on the state callbacks report a bad state as a lost device; earlier failures are
  // logged by Start itself.
  streaming_ = true;
  pa_threaded_mainloop_unlock(loop_);
  return true;
}

bool SoundOutputLinux::ChooseSink(const std::string& device_id, std::string* sink) {
  sink->clear();
  // An empty name makes Start pass a null device, which is the server's default sink.
  if (device_id.empty() || device_id == "0" || device_id == "1") return true;
  sinkFound_ = false;
  pa_operation* operation = pa_context_get_sink_info_by_name(context_, device_id.c_str(),
                                                             &SoundOutputLinux::OnSinkInfo, this);
  // False here means the query could not be made or the connection broke, not that the sink is
  // missing.
  if (!WaitFor(operation)) return false;
  // An output that is not there (any more) gives the default one, without a word.
  if (sinkFound_) *sink = device_id;
  return true;
}

// Sleeps until the operation ends; the caller must hold the loop lock. The context is checked too,
// so a dropped connection cannot leave it waiting, and a null operation counts as failure. The
// reference to the operation is released here.
bool SoundOutputLinux::WaitFor(pa_operation* operation) {
  if (!operation) return false;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
         PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
    pa_threaded_mainloop_wait(loop_);
  }
  pa_operation_unref(operation);
  return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

void SoundOutputLinux::LogFailure(const char* text) {
  const int error = context_ ? pa_context_errno(context_) : PA_ERR_UNKNOWN;
  VLOG(kLogError) << text << error << " (" << pa_strerror(error) << ")";
}

void SoundOutputLinux::Stop() {
  // Cleared before the lock is taken, so a write callback that starts meanwhile asks for no more
  // samples.
  running_ = false;
  // Makes repeated calls harmless, such as the destructor's after an explicit Stop.
  if (!loop_) return;
  pa_threaded_mainloop_lock(loop_);
  Close();
  pa_threaded_mainloop_unlock(loop_);
  // Must be called without the lock. Once it returns the thread has ended, so render_ is not
  // called again.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

void SoundOutputLinux::Close() {
  if (stream_) {
    // Callbacks are detached before disconnecting, so that a deliberate close is not logged as a
    // lost device.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  streaming_ = false;
}

void SoundOutputLinux::OnContextState(pa_context* context, void* self) {
  auto* output = static_cast<SoundOutputLinux*>(self);
  // lost_ limits the message to one, although both the context and the stream may fail together.
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && output->streaming_ && !output->lost_) {
    output->lost_ = true;
    VLOG(kLogError) << "SoundOutputLinux: device lost";
  }
  // Wakes Start or WaitFor, which then read the state again for themselves.
  pa_threaded_mainloop_signal(output->loop_, 0);
}

void SoundOutputLinux::OnStreamState(pa_stream* stream, void* self) {
  auto* output = static_cast<SoundOutputLinux*>(self);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && output->streaming_ && !output->lost_) {
    output->lost_ = true;
    VLOG(kLogError) << "SoundOutputLinux: device lost";
  }
  pa_threaded_mainloop_signal(output->loop_, 0);
}

void SoundOutputLinux::OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
  auto* output = static_cast<SoundOutputLinux*>(self);
  // PulseAudio calls once per match with eol 0, then once more with a nonzero eol and no data; an
  // unknown name brings only that last call.
  if (eol == 0 && info) output->sinkFound_ = true;
  pa_threaded_mainloop_signal(output->loop_, 0);
}

void SoundOutputLinux::OnWrite(pa_stream* stream, size_t bytes, void* self) {
  auto* output = static_cast<SoundOutputLinux*>(self);
  if (!output->running_) return;
  void* data = nullptr;
  size_t size = bytes;
  // The server's own buffer: no copy and no allocation here. A refusal ends the feeding
  // silently, as a lost device does.
  if (pa_stream_begin_write(stream, &data, &size) < 0 || !data) return;
  // Keeps whole 2-byte samples: 4097 bytes become 4096, so render_ is asked for 2048 samples.
  size &= ~static_cast<size_t>(1);
  if (size == 0) {
    // A buffer obtained from begin_write has to be written or cancelled.
    pa_stream_cancel_write(stream);
    return;
  }
  output->render_(static_cast<int16_t*>(data), size / 2);
  pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE);
}
