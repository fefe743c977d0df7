// The Application pipe carries every message of velnor-core to the interface: whatever a
// frame's body, the server reads it and runs its type's handler, which reads its fields and
// emits or refuses, without fault. Nothing listens to the signals, so no window is needed.
#include <cstddef>
#include <cstdint>

#include <QCoreApplication>

#include "gui/app/application-ipc-server.h"
#include "fuzz-support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::PrivateFolder();
  static int argc = 1;
  static char name[] = "application_pipe_fuzzer";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ApplicationIPCServer* server = new ApplicationIPCServer;
  fuzz::FeedFrame(data, size, [](int client) { return server->HandleConnectionMessage(client); });
  // Queued work a handler left behind (deferred deletions, posted calls) runs now.
  QCoreApplication::processEvents();
  return 0;
}
