// The process-wide session event handler.

#include <mutex>
#include <utility>

#include "common/session/session-event.h"

namespace {

// `installed` is read and replaced only with `mutex` held; a null pointer stands for no handler
// installed.
struct Registry {
  std::mutex mutex;
  std::shared_ptr<SessionEventHandler> installed;
};

// Built on first use, which the language makes thread-safe, so it also works when called during
// static initialisation.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void SessionEventHandler::Install(std::shared_ptr<SessionEventHandler> handler) {
  std::shared_ptr<SessionEventHandler> previous;
  {
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    previous = std::exchange(TheRegistry().installed, std::move(handler));
  }
  // Released outside the lock: its destructor may take locks of its own.
  previous.reset();
}

std::shared_ptr<SessionEventHandler> SessionEventHandler::Instance() {
  {
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    // The copy is made under the lock, so the caller shares ownership before an Install can
    // release the handler.
    if (TheRegistry().installed) return TheRegistry().installed;
  }
  static const std::shared_ptr<SessionEventHandler> nothing =
      std::make_shared<NullSessionEventHandler>();
  return nothing;
}
