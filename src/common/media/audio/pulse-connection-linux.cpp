/*
 * Turns PulseAudio's asynchronous client API into blocking calls. A call puts a small result
 * struct on its own stack, takes the loop's lock, starts an operation whose callback fills the
 * struct, and sleeps in Await until the operation has ended. The callbacks run on the loop's
 * thread and signal the sleeping caller. Connect has to succeed first: context_ stays null until
 * the server is ready, and the queries and controls return false while it is null.
 */
#include "common/media/audio/pulse-connection-linux.h"

#include <type_traits>

namespace {

// Lives on the stack of the waiting call, which Await keeps in place until the operation has
// ended. ok starts true and falls only on an error, so a server without endpoints still gives a
// successful, empty list.
struct Query {
  const PulseConnection* connection;
  std::vector<PulseEndpoint>* endpoints;
  bool ok = true;
};

// ok starts false, so an operation that ends without its callback reporting success counts as a
// failure.
struct Result {
  const PulseConnection* connection;
  bool ok = false;
  double level = 0.0;
};

// A sink's or a source's facts; a source may be the monitor of a sink.
template <typename Info>
PulseEndpoint EndpointOf(const Info* info) {
  PulseEndpoint endpoint;
  endpoint.name = info->name ? info->name : "";
  endpoint.description = info->description ? info->description : "";
  endpoint.index = info->index;
  endpoint.spec = info->sample_spec;
  endpoint.channels = info->sample_spec.channels;
  endpoint.muted = info->mute != 0;
  // PA_VOLUME_NORM is 100%, so half of it gives 0.5 and an amplified endpoint gives more than 1.
  endpoint.level = static_cast<double>(pa_cvolume_avg(&info->volume)) / PA_VOLUME_NORM;
  endpoint.state = static_cast<int>(info->state);
  // Has to be decided at compile time: only pa_source_info has monitor_of_sink, and each kind has
  // its own flag constants.
  if constexpr (std::is_same_v<Info, pa_source_info>) {
    endpoint.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    endpoint.hardware_volume = (info->flags & PA_SOURCE_HW_VOLUME_CTRL) != 0;
  } else {
    endpoint.hardware_volume = (info->flags & PA_SINK_HW_VOLUME_CTRL) != 0;
  }
  return endpoint;
}

// The callback of a sink or source query: one call per endpoint, then one with `eol` set.
template <typename Info>
void OnEndpoint(pa_context*, const Info* info, int eol, void* data) {
  auto* query = static_cast<Query*>(data);
  if (eol != 0) {
    // A positive eol is the normal end of the list; a negative one reports an error, such as an
    // unknown name.
    if (eol < 0) query->ok = false;
    query->connection->Signal();
    return;
  }
  query->endpoints->push_back(EndpointOf(info));
}

constexpr auto OnSink = &OnEndpoint<pa_sink_info>;
constexpr auto OnSource = &OnEndpoint<pa_source_info>;

void OnSuccess(pa_context*, int success, void* data) {
  auto* result = static_cast<Result*>(data);
  result->ok = success != 0;
  result->connection->Signal();
}

// Gives every channel the same volume, with the level clamped to 0..1. A count of zero becomes
// one, since a pa_cvolume needs at least one channel. Adding 0.5 rounds to nearest: 0.3 of 65536
// is 19660.8, which becomes 19661 and not 19660.
pa_cvolume VolumeOf(uint8_t channels, double level) {
  pa_cvolume volume;
  const double clamped = level < 0.0 ? 0.0 : (level > 1.0 ? 1.0 : level);
  pa_cvolume_set(&volume, channels ? channels : 1,
                 static_cast<pa_volume_t>(clamped * PA_VOLUME_NORM + 0.5));
  return volume;
}

}  // namespace

// Stopping comes first and without the lock, because it waits for the loop's thread to finish;
// after that no lock is needed. The loop is freed last: disconnecting can still run
// OnContextState, which signals loop_. Either pointer may be null after a failed Connect.
PulseConnection::~PulseConnection() {
  if (loop_) pa_threaded_mainloop_stop(loop_);
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_threaded_mainloop_free(loop_);
}

void PulseConnection::OnContextState(pa_context*, void* self) {
  static_cast<PulseConnection*>(self)->Signal();
}

// Call it once per object, since loop_ is set without releasing an earlier one. After a failure
// the loop stays in loop_ for the destructor, while context_ remains null.
bool PulseConnection::Connect(const char* client_name) {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) return false;
  Lock lock(*this);
  pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop_), client_name);
  if (!context) return false;
  // Set before connecting so that no state change goes by without a signal. The callback only
  // wakes this thread, which reads the state itself.
  pa_context_set_state_callback(context, &PulseConnection::OnContextState, this);
  bool ready = false;
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    for (;;) {
      // The state is read before each wait, because it may already have moved on and a wake-up
      // does not say what changed. Failed and terminated are not good states, so they end the loop
      // too.
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) ready = true;
      if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) break;
      Wait();
    }
  }
  if (!ready) {
    // Removed first so that the disconnect does not call back into this object.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    return false;
  }
  context_ = context;
  return true;
}

int PulseConnection::Error() const {
  return context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED;
}

// Checks the state in a loop because any callback's signal wakes the waiter, not just this
// operation's. A callback signals before its operation is marked done, but the loop's thread holds
// the lock until it has finished dispatching, so the waiter sees the final state. True means that
// the operation ended, perhaps by cancellation, not that it succeeded; callers check their own
// result for that. Releases the operation.
bool PulseConnection::Await(pa_operation* operation) const {
  if (!operation) return false;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) Wait();
  pa_operation_unref(operation);
  return true;
}

namespace {

struct Defaults {
  const PulseConnection* connection;
  std::string sink;
  std::string source;
};

void OnServer(pa_context*, const pa_server_info* info, void* data) {
  auto* defaults = static_cast<Defaults*>(data);
  if (info) {
    // The server may have no default, and a std::string cannot be built from null.
    defaults->sink = info->default_sink_name ? info->default_sink_name : "";
    defaults->source = info->default_source_name ? info->default_source_name : "";
  }
  defaults->connection->Signal();
}

}  // namespace

bool PulseConnection::Defaults(std::string* sink, std::string* source) const {
  if (!context_) return false;
  ::Defaults defaults{this, {}, {}};
  Lock lock(*this);
  if (!Await(pa_context_get_server_info(context_, &OnServer, &defaults))) return false;
  // Either pointer may be null when the caller wants only one of the names.
  if (sink) *sink = defaults.sink;
  if (source) *source = defaults.source;
  return true;
}

// Appends to the caller's vector without clearing it; after a failure it may hold part of the
// list.
bool PulseConnection::Endpoints(PulseKind kind, std::vector<PulseEndpoint>* endpoints) const {
  if (!context_) return false;
  Query query{this, endpoints};
  Lock lock(*this);
  pa_operation* operation = kind == PulseKind::kSink
                                ? pa_context_get_sink_info_list(context_, OnSink, &query)
                                : pa_context_get_source_info_list(context_, OnSource, &query);
  return Await(operation) && query.ok;
}

bool PulseConnection::Endpoint(PulseKind kind, const std::string& name,
                               PulseEndpoint* endpoint) const {
  if (!context_) return false;
  std::vector<PulseEndpoint> found;
  Query query{this, &found};
  Lock lock(*this);
  pa_operation* operation =
      kind == PulseKind::kSink
          ? pa_context_get_sink_info_by_name(context_, name.c_str(), OnSink, &query)
          : pa_context_get_source_info_by_name(context_, name.c_str(), OnSource, &query);
  // An unknown name produces no entry, just the error end, so the empty vector covers that case
  // without a look at query.ok.
  if (!Await(operation) || found.empty()) return false;
  *endpoint = found.front();
  return true;
}

bool PulseConnection::SetSourceLevel(const std::string& name, uint8_t channels,
                                     double level) const {
  if (!context_) return false;
  const pa_cvolume volume = VolumeOf(channels, level);
  Result result{this};
  Lock lock(*this);
  return Await(pa_context_set_source_volume_by_name(context_, name.c_str(), &volume, &OnSuccess,
                                                    &result)) &&
         result.ok;
}

bool PulseConnection::SetMute(PulseKind kind, const std::string& name, bool mute) const {
  if (!context_) return false;
  Result result{this};
  Lock lock(*this);
  pa_operation* operation = kind == PulseKind::kSink
                                ? pa_context_set_sink_mute_by_name(
                                      context_, name.c_str(), mute ? 1 : 0, &OnSuccess, &result)
                                : pa_context_set_source_mute_by_name(
                                      context_, name.c_str(), mute ? 1 : 0, &OnSuccess, &result);
  return Await(operation) && result.ok;
}

bool PulseConnection::SetSinkInputLevel(uint32_t index, uint8_t channels, double level) const {
  if (!context_) return false;
  const pa_cvolume volume = VolumeOf(channels, level);
  Result result{this};
  Lock lock(*this);
  return Await(pa_context_set_sink_input_volume(context_, index, &volume, &OnSuccess, &result)) &&
         result.ok;
}

namespace {

// Called once with the stream's facts and once more to end. A stream that is already gone gets
// only the end call, which leaves ok false.
void OnSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* data) {
  auto* result = static_cast<Result*>(data);
  if (eol == 0 && info) {
    result->ok = true;
    result->level = static_cast<double>(pa_cvolume_avg(&info->volume)) / PA_VOLUME_NORM;
    return;
  }
  result->connection->Signal();
}

}  // namespace

bool PulseConnection::SinkInputLevel(uint32_t index, double* level) const {
  if (!context_) return false;
  Result result{this};
  Lock lock(*this);
  // On failure the caller's level is left as it was.
  if (!Await(pa_context_get_sink_input_info(context_, index, &OnSinkInput, &result)) ||
      !result.ok)
    return false;
  *level = result.level;
  return true;
}
