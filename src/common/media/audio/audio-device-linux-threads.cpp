// The two streaming threads of AudioDeviceLinux. Each waits on its own descriptors (the
// stream's wake-up or the loopback timer, and the shutdown) and moves 10 ms blocks under the
// main lock, releasing it while the AudioDeviceBuffer works.

#include <pthread.h>

#include <cstring>
#include <vector>

#include "common/media/audio/audio-device-linux.h"
#include "rtc_base/logging.h"

namespace {

// Rounds microseconds to the nearest millisecond, so 20499 becomes 20 and 20500 becomes 21, and
// applies the sign that PulseAudio reports separately. A failure gives -1, which looks like a
// latency of -1 ms; that does no harm because the callers discard negative values. They hold the
// PulseAudio lock.
int32_t LatencyMsOf(pa_stream* stream) {
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream, &latency, &negative) < 0) return -1;
  const int64_t ms = static_cast<int64_t>((latency + 500) / 1000);
  return static_cast<int32_t>(negative ? -ms : ms);
}

// 0 shutdown, 1 woken, 2 timed out, 3 failed.
int WaitForWake(int shutdown, int wake, int milliseconds) {
  pollfd entries[2] = {{shutdown, POLLIN, 0}, {wake, POLLIN, 0}};
  const int ready = poll(entries, 2, milliseconds);
  if (ready == 0) return 2;
  if (ready < 0) return 3;
  // Shutdown is tested first, so a stop wins when data is waiting as well.
  if (entries[0].revents & POLLIN) return 0;
  if (entries[1].revents & POLLIN) return 1;
  // Reached when a descriptor reports only an error condition and nothing to read.
  return 3;
}

}  // namespace

// Call it with the main lock released; it is released again on return whatever the result, so that
// others can work while the thread sleeps. The lock is passed in only for the connection check
// after a timeout. The caller keeps `stalled` between calls, which limits the warning to one per
// stall.
AudioDeviceLinux::StreamWait AudioDeviceLinux::WaitForStream(std::unique_lock<std::mutex>& lock,
                                                             bool capture, int wake,
                                                             bool& stalled) {
  const AudioDeviceLinuxWake& side = capture ? *capture_wake_ : *render_wake_;
  const int woke = WaitForWake(side.shutdown, wake, 500);
  if (woke == 0) return StreamWait::kShutdown;
  if (woke == 2) {
    if (!stalled) {
      RTC_LOG(LS_WARNING) << (capture ? "capture" : "render")
                          << " event timed out after 0.5 seconds";
    }
    stalled = true;
    // A server late by half a second (a loaded machine) must not end the side for good.
    return StreamStillConnected(lock, capture) ? StreamWait::kStalled : StreamWait::kFailed;
  }
  stalled = false;
  if (woke != 1) {
    RTC_LOG(LS_WARNING) << "unknown wait termination on " << (capture ? "capture" : "render")
                        << " side";
    return StreamWait::kFailed;
  }
  // The event is cleared before the caller moves any data. A request arriving during that work
  // sets it again and causes another round, whereas clearing it afterwards could lose that
  // request.
  AudioDeviceLinuxWake::Reset(wake);
  return StreamWait::kWoken;
}

// Sets up the sync buffer, uncorks the stream, reports the start and then alternates between
// WaitForStream and DrainCapture. Whatever ends the loop, the cleanup below runs under the main
// lock, and the ended event comes last.
void AudioDeviceLinux::DoCaptureThread() {
  read_frames_ = 0;
  pthread_setname_np(pthread_self(), "audio_capture");
  const bool loopback = capture_mode_ == kCaptureLoopback;
  const int wake = loopback ? capture_wake_->timer : capture_wake_->event;
  std::unique_lock<std::mutex> lock(main_lock_);
  if (!capture_.stream) {
    RTC_LOG(LS_ERROR) << "input state has been modified before capture loop starts.";
    lock.unlock();
    // StopRecording waits for this event, so even a thread that never streamed has to set it.
    AudioDeviceLinuxWake::Set(capture_wake_->ended);
    return;
  }
  CaptureSync sync;
  sync.block = rec_block_size_;
  sync.frame = rec_frame_size_;
  // Twice the server's buffer leaves room for a large fragment behind the remainder of the
  // previous one, which is always shorter than a block. With 4800 frames granted the capacity is
  // 9600 frames, or 38400 bytes in stereo.
  sync.capacity = 2u * rec_buffer_frames_;
  sync.bytes.resize(sync.capacity * sync.frame);
  // Becomes true only when the shutdown event ended the loop; it decides between a quiet end and a
  // flush with an error message.
  bool normal = false;
  RTC_LOG(LS_VERBOSE) << "[CAPT] size of buffer       : " << rec_buffer_frames_;
  RTC_LOG(LS_VERBOSE) << "[CAPT] size of sync buffer  : " << sync.bytes.size() << " [bytes]";
  // A stale wake-up is dropped while the stream is still corked, so none caused by fresh data can
  // be lost.
  AudioDeviceLinuxWake::Reset(capture_wake_->event);
  if (sync.block == 0 || sync.frame == 0) {
    // No format was ever negotiated: nothing to divide by, end at once.
    RTC_LOG(LS_ERROR) << "capture stream has no block size";
  } else if (loopback && [&] {
               // Half the 10 ms period: the monitor is read twice per block.
               const itimerspec every{{0, 5'000'000}, {0, 5'000'000}};
               return timerfd_settime(capture_wake_->timer, 0, &every, nullptr) != 0;
             }()) {
    RTC_LOG(LS_ERROR) << "SetWaitableTimer failed, exiting loopback capture thread.";
  } else {
    CorkStream(capture_.stream, false);
    lock.unlock();
    // The paths that fail above never get here, so StartStreamThread runs into its timeout and
    // returns -1 for them.
    AudioDeviceLinuxWake::Set(capture_wake_->started);
    bool stalled = false;
    for (;;) {
      // The flag is read before the wait, so a change made while the thread sleeps takes effect
      // from the next wake-up.
      const bool muted = capture_muted_;
      const StreamWait waited = WaitForStream(lock, true, wake, stalled);
      if (waited == StreamWait::kStalled) continue;
      if (waited != StreamWait::kWoken) {
        normal = waited == StreamWait::kShutdown;
        break;
      }
      if (!DrainCapture(lock, sync, muted)) break;
    }
    // A failed peek leaves the lock held; every other way out of the loop has released it.
    if (!lock.owns_lock()) lock.lock();
  }
  // The lock is held again here, on every path.
  SetCaptureLevel(kSilenceDb);
  if (capture_.stream) {
    CorkStream(capture_.stream, true);
    if (!normal) {
      PulseConnection::Lock pulse_lock(pulse_);
      // The flush discards what is left after an abnormal end. It has no completion callback and
      // nobody waits for it, but the returned operation still carries a reference that must be
      // dropped.
      if (pa_operation* operation = pa_stream_flush(capture_.stream, nullptr, nullptr))
        pa_operation_unref(operation);
    }
  }
  if (normal)
    RTC_LOG(LS_VERBOSE) << "_Capturing thread is now terminated properly";
  else
    RTC_LOG(LS_ERROR) << "Recording error: capturing thread has ended" << " pre-maturely";
  if (loopback) {
    // A zeroed itimerspec disarms the timer. The reset then clears an expiry that was already
    // counted, which would keep the descriptor readable for the next loopback run.
    const itimerspec off{};
    timerfd_settime(capture_wake_->timer, 0, &off, nullptr);
    AudioDeviceLinuxWake::Reset(capture_wake_->timer);
  }
  // Released while the main lock is still held, so the pointer is already null when StopRecording
  // gets the lock back.
  ReleaseStream(true);
  lock.unlock();
  AudioDeviceLinuxWake::Set(capture_wake_->ended);
}

// Must be entered with the main lock released, since it takes and releases the lock itself. A
// stream that was released meanwhile counts as disconnected.
bool AudioDeviceLinux::StreamStillConnected(std::unique_lock<std::mutex>& lock, bool capture) {
  lock.lock();
  bool connected = false;
  if (pa_stream* stream = SideOf(capture).stream) {
    // A removed endpoint or a server that went away fails the stream; a slow one leaves it be.
    PulseConnection::Lock pulse_lock(pulse_);
    connected = pa_stream_get_state(stream) == PA_STREAM_READY;
  }
  lock.unlock();
  return connected;
}

// One wake-up can stand for several fragments, so this reads until the server has none left. The
// main lock is taken anew for each fragment, which gives other callers a chance to get in between.
bool AudioDeviceLinux::DrainCapture(std::unique_lock<std::mutex>& lock, CaptureSync& sync,
                                    bool muted) {
  for (;;) {
    lock.lock();
    if (!capture_.stream) {
      lock.unlock();
      RTC_LOG(LS_ERROR) << "input state has been modified during unlocked period";
      return false;
    }
    size_t bytes = 0;
    int32_t latency = 0;
    if (!ReadCaptureFragment(sync, muted, &bytes, &latency)) return false;  // the lock held
    if (bytes == 0) {
      lock.unlock();
      return true;
    }
    if (!DeliverCaptureBlocks(lock, sync, latency)) return false;  // the lock released
    lock.unlock();
  }
}

// Appends one fragment behind the frames left in the sync buffer. Success with zero bytes means
// that nothing is waiting.
bool AudioDeviceLinux::ReadCaptureFragment(CaptureSync& sync, bool muted, size_t* bytes,
                                           int32_t* latency) {
  const void* data = nullptr;
  PulseConnection::Lock pulse_lock(pulse_);
  if (pa_stream_peek(capture_.stream, &data, bytes) < 0) {
    RTC_LOG(LS_ERROR) << "pa_stream_peek failed, err = " << pulse_.Error();
    return false;
  }
  // This return must come before pa_stream_drop, which may only be called after a peek that
  // returned something.
  if (*bytes == 0) return true;
  const size_t frames = *bytes / sync.frame;
  // Checked before the copy, as the write would otherwise run past the buffer. With a capacity of
  // 9600 frames and 479 left over, a fragment of up to 9121 frames fits.
  if (sync.fill + frames > sync.capacity) {
    RTC_LOG(LS_ERROR) << "a capture fragment does not fit the sync buffer";
    return false;
  }
  uint8_t* at = sync.bytes.data() + sync.fill * sync.frame;
  // A hole in the stream and a muted source both deliver silence.
  if (data && !muted)
    std::memcpy(at, data, frames * sync.frame);
  else
    std::memset(at, 0, frames * sync.frame);
  // A peek does not consume anything; without the drop the next one would return the same
  // fragment. Holes have to be dropped as well.
  pa_stream_drop(capture_.stream);
  read_frames_ += frames;
  sync.fill += frames;
  *latency = LatencyMsOf(capture_.stream);
  return true;
}

// Entered with the main lock held. It returns true with the lock still held and false with it
// released.
bool AudioDeviceLinux::DeliverCaptureBlocks(std::unique_lock<std::mutex>& lock, CaptureSync& sync,
                                            int32_t latency) {
  const uint32_t block = sync.block;
  const uint32_t frame = sync.frame;
  // The delay adds the audio waiting in the sync buffer to the stream's latency and takes off one
  // block. With 960 frames waiting, blocks of 480 and a latency of 15 ms, the first block gets 20
  // + 15 - 10 = 25 ms and the second 15. With 400 frames and no latency the sum is 8 - 10 = -2,
  // which is raised to 0.
  const int64_t delay =
      static_cast<int64_t>(10 * sync.fill / block) + (latency < 0 ? 0 : latency) - 10;
  rec_delay_ms_ = static_cast<uint32_t>(delay < 0 ? 0 : delay);
  int64_t block_delay = rec_delay_ms_;
  while (sync.fill >= block) {
    if (audio_buffer_) {
      SetCaptureLevel(LevelOfBlock(reinterpret_cast<const int16_t*>(sync.bytes.data()), block,
                                   capture_.channels));
      audio_buffer_->SetRecordedBuffer(sync.bytes.data(), block);
      audio_buffer_->SetVQEData(play_delay_ms_,
                                static_cast<int>(block_delay < 0 ? 0 : block_delay));
      lock.unlock();
      audio_buffer_->DeliverRecordedData();
      lock.lock();
      // The sync buffer belongs to this thread alone, so after the unlocked delivery only the
      // shared stream has to be checked again.
      if (!capture_.stream) {
        lock.unlock();
        RTC_LOG(LS_ERROR) << "input state has been modified during"
                          << " unlocked period";
        return false;
      }
    }
    // The remainder moves to the front, with memmove because the ranges can overlap. This also
    // runs without an audio buffer, so the fill still shrinks and the loop ends. Of 1060 frames
    // two blocks of 480 go out and 100 wait for the next fragment.
    std::memmove(sync.bytes.data(), sync.bytes.data() + block * frame, (sync.fill - block) * frame);
    sync.fill -= block;
    block_delay -= 10;
  }
  return true;
}

// Fills the stream with silence, uncorks it and then writes as many whole blocks as the server
// asks for at each wake-up. Unlike the capture thread it leaves the stream open at the end, for
// StopPlayout to release.
void AudioDeviceLinux::DoRenderThread() {
  pthread_setname_np(pthread_self(), "audio_render");
  std::unique_lock<std::mutex> lock(main_lock_);
  bool normal = false;
  uint32_t buffer_ms = 0;
  if (!render_.stream || play_block_size_ == 0) {
    RTC_LOG(LS_ERROR) << "output state has been modified before render loop starts.";
  } else {
    const uint32_t block = play_block_size_;
    const uint32_t frame = play_frame_size_;
    const uint32_t length = play_buffer_frames_;
    // 960 frames in blocks of 480 are 20 ms. The value serves as the playout delay until a latency
    // is measured, and as the time to let the buffer play out at the end.
    buffer_ms = 10 * length / block;
    RTC_LOG(LS_VERBOSE) << "[REND] size of buffer       : " << length;
    // Priming may write a whole server buffer and the loop writes single blocks, so the vector is
    // sized for the larger of the two.
    std::vector<uint8_t> samples(static_cast<size_t>(length > block ? length : block) * frame);
    play_delay_ms_ = static_cast<int32_t>(buffer_ms);
    written_frames_ = 0;
    RTC_LOG(LS_VERBOSE) << "[REND] initial delay        : " << play_delay_ms_;
    AudioDeviceLinuxWake::Reset(render_wake_->event);
    if (PrimeRenderStream(samples, frame)) {
      CorkStream(render_.stream, false);
      lock.unlock();
      AudioDeviceLinuxWake::Set(render_wake_->started);
      bool stalled = false;
      for (;;) {
        const StreamWait waited = WaitForStream(lock, false, render_wake_->event, stalled);
        if (waited == StreamWait::kStalled) continue;
        if (waited != StreamWait::kWoken) {
          normal = waited == StreamWait::kShutdown;
          break;
        }
        lock.lock();
        if (!render_.stream) {
          lock.unlock();
          RTC_LOG(LS_ERROR) << "output state has been modified during unlocked period";
          break;
        }
        size_t writable;
        {
          PulseConnection::Lock pulse_lock(pulse_);
          writable = pa_stream_writable_size(render_.stream);
        }
        if (writable == static_cast<size_t>(-1)) {
          lock.unlock();
          break;
        }
        // Only whole blocks are written: 5000 writable bytes of stereo are 1250 frames, hence two
        // blocks of 480, and the rest is left for a later request.
        const size_t blocks = writable / frame / block;
        if (!WriteRenderBlocks(lock, samples, blocks, block, frame)) {
          lock.unlock();
          break;
        }
        {
          PulseConnection::Lock pulse_lock(pulse_);
          const int32_t latency = LatencyMsOf(render_.stream);
          // Without a usable measurement the previous delay stays in place.
          if (latency >= 0) play_delay_ms_ = latency;
        }
        lock.unlock();
      }
      // On a regular stop the audio already handed to the server gets time to play before the
      // stream is corked. The main lock is not held during the sleep, because the loop is left
      // with it released on each path.
      if (normal) std::this_thread::sleep_for(std::chrono::milliseconds(buffer_ms));
      lock.lock();
    }
  }
  if (render_.stream) {
    CorkStream(render_.stream, true);
    if (!normal) {
      PulseConnection::Lock pulse_lock(pulse_);
      if (pa_operation* operation = pa_stream_flush(render_.stream, nullptr, nullptr))
        pa_operation_unref(operation);
    }
  }
  if (normal)
    RTC_LOG(LS_VERBOSE) << "_Rendering thread is now terminated properly";
  else
    RTC_LOG(LS_ERROR) << "kPlayoutError message posted: rendering thread has ended"
                      << " pre-maturely";
  lock.unlock();
  AudioDeviceLinuxWake::Set(render_wake_->ended);
}

bool AudioDeviceLinux::PrimeRenderStream(std::vector<uint8_t>& samples, uint32_t frame) {
  // Silence first, so that the stream starts with a full buffer.
  PulseConnection::Lock pulse_lock(pulse_);
  size_t writable = pa_stream_writable_size(render_.stream);
  // An error is treated as no room, so playback then simply starts without the silence.
  if (writable == static_cast<size_t>(-1)) writable = 0;
  // PulseAudio takes whole frames only, so 3842 bytes of stereo are cut to 3840.
  writable = writable / frame * frame;
  if (writable > samples.size()) writable = samples.size();
  std::memset(samples.data(), 0, samples.size());
  bool failed = false;
  if (writable &&
      pa_stream_write(render_.stream, samples.data(), writable, nullptr, 0, PA_SEEK_RELATIVE) < 0)
    failed = true;
  written_frames_ += writable / frame;
  return !failed;
}

// Entered and left with the main lock held, also on failure, so the caller unlocks in both cases.
// The lock is open only while the audio buffer produces a block, and the stream is checked again
// afterwards.
bool AudioDeviceLinux::WriteRenderBlocks(std::unique_lock<std::mutex>& lock,
                                         std::vector<uint8_t>& samples, size_t blocks,
                                         uint32_t block, uint32_t frame) {
  for (size_t i = 0; i < blocks; ++i) {
    bool silent = !audio_buffer_;
    if (audio_buffer_) {
      lock.unlock();
      const int32_t got = audio_buffer_->RequestPlayoutData(block);
      lock.lock();
      if (got == -1) {
        RTC_LOG(LS_ERROR) << "failed to read data from render client";
        return false;
      }
      if (!render_.stream) {
        RTC_LOG(LS_ERROR) << "output state has been modified during unlocked"
                          << " period";
        return false;
      }
      if (got != static_cast<int32_t>(block))
        RTC_LOG(LS_WARNING) << "nSamples(" << got << ") != _playBlockSizeInSamples(" << block
                            << ")";
      const int32_t copied = audio_buffer_->GetPlayoutData(samples.data());
      // Both counts must match the block: 441 frames delivered for a block of 480 turn the whole
      // block into silence.
      silent = got != static_cast<int32_t>(block) || copied != static_cast<int32_t>(block);
    }
    // A block the buffer could not fill plays as a gap, never as stale data.
    if (silent) std::memset(samples.data(), 0, static_cast<size_t>(block) * frame);
    PulseConnection::Lock pulse_lock(pulse_);
    // With no free callback PulseAudio copies the data, so the same vector can be refilled for the
    // next block.
    if (pa_stream_write(render_.stream, samples.data(), static_cast<size_t>(block) * frame, nullptr,
                        0, PA_SEEK_RELATIVE) < 0) {
      RTC_LOG(LS_ERROR) << "pa_stream_write failed, err = " << pulse_.Error();
      return false;
    }
    written_frames_ += block;
  }
  return true;
}
