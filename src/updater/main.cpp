#include "common/foundation/ipc-server.h"
#include "common/foundation/log-message.h"
#include "updater/updater-logger.h"
#include "updater/updater-manager.h"

int main(int argc, char** argv) {
  // Every statement of this process goes to the updater's own log, which exists before
  // anything else runs.
  SetLogSink(UpdaterLogSink);
  UpdaterLogger::Instance();
  IPCServer::EnableUpdaterLogging(true);

  const int result = UpdaterManager::Instance()->Run(argc, argv);
  UpdaterManager::DestroyInstance();
  UpdaterLogger::DestroyInstance();
  return result;
}
