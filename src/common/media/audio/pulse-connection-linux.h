#pragma once

// One connection to the PulseAudio server on a threaded main loop, with the synchronous
// queries and controls the audio device needs. The loop's thread only runs callbacks; every
// call here takes the loop's lock itself, so none may be made with it held.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <string>
#include <vector>

struct PulseEndpoint {
  std::string name;
  std::string description;
  uint32_t index = PA_INVALID_INDEX;
  pa_sample_spec spec{PA_SAMPLE_INVALID, 0, 0};
  bool monitor = false;  // a source that records a sink
  bool hardware_volume = false;
  bool muted = false;
  double level = 0.0;  // average volume / PA_VOLUME_NORM
  uint8_t channels = 0;
  int state = 0;
};

// The two kinds of endpoint: a sink plays, a source records.
enum class PulseKind { kSink, kSource };

class PulseConnection {
 public:
  PulseConnection() = default;
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Starts the loop and connects; false when no server answers (nothing is spawned).
  bool Connect(const char* client_name);
  bool Connected() const { return context_ != nullptr; }
  pa_threaded_mainloop* Loop() const { return loop_; }
  pa_context* Context() const { return context_; }
  // The context's last error number.
  int Error() const;

  // Holds the loop's lock for a scope.
  class Lock {
   public:
    explicit Lock(const PulseConnection& connection) : loop_(connection.loop_) {
      pa_threaded_mainloop_lock(loop_);
    }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };
  // With the lock held: waits until the operation has run; false when it could not start.
  bool Await(pa_operation* operation) const;
  // With the lock held: waits for a signal of a callback.
  void Wait() const { pa_threaded_mainloop_wait(loop_); }
  void Signal() const { pa_threaded_mainloop_signal(loop_, 0); }

  bool Defaults(std::string* sink, std::string* source) const;
  // Every endpoint of the kind; the sources include the monitors (flagged).
  bool Endpoints(PulseKind kind, std::vector<PulseEndpoint>* endpoints) const;
  bool Endpoint(PulseKind kind, const std::string& name, PulseEndpoint* endpoint) const;
  bool SetMute(PulseKind kind, const std::string& name, bool mute) const;

  bool SetSourceLevel(const std::string& name, uint8_t channels, double level) const;
  bool SetSinkInputLevel(uint32_t index, uint8_t channels, double level) const;
  bool SinkInputLevel(uint32_t index, double* level) const;

 private:
  static void OnContextState(pa_context* context, void* self);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};
