// velnor-updater's pipe is open to every local administrator: whatever a request's body, the
// server reads it through its own handler and refuses what it does not understand without
// fault, and an update is pending only with the path of the installer's checked copy.
#include <grp.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "updater/updater-ipc-server.h"
#include "updater/updater-manager.h"
#include "fuzz-support.h"

namespace {

// The platform's part kept in memory: the pending-update record, and no installer started.
class RecordingUpdaterManager : public UpdaterManager {
 public:
  int Run(int, char**) override { return 0; }
  void Stop() override { ++stops; }
  // No installer is started from a harness.
  bool NewPackageReadyToInstall(std::string, std::string) override { return false; }
  bool GetRegPendingUpdate(bool& pending) override {
    pending = pending_;
    return true;
  }
  bool ResetRegPendingUpdate(bool flag) override {
    pending_ = flag;
    return true;
  }
  bool GetUpdaterStringValue(const std::string& name, std::string& value) override {
    const auto found = values_.find(name);
    if (found == values_.end()) return false;
    value = found->second;
    return true;
  }
  bool SetUpdaterStringValue(const std::string& name, const std::string& value) override {
    values_[name] = value;
    return true;
  }
  bool ReportServiceState(ServiceState) override { return true; }

  using UpdaterManager::NewPackageReadyToInstall;
  int stops = 0;

 private:
  bool pending_ = false;
  std::map<std::string, std::string> values_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::PrivateFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RecordingUpdaterManager manager;
  // The harness's own group stands for the administrators', so that its requests pass the
  // peer check whoever runs it.
  static const std::string adminGroup = [] {
    const struct group* own = getgrgid(getgid());
    return std::string(own != nullptr ? own->gr_name : "root");
  }();
  UpdaterIPCServer server(&manager, adminGroup);
  fuzz::FeedFrame(data, size, [&](int client) { return server.HandleConnectionMessage(client); });
  // A handed-over package that no digest matched leaves nothing pending.
  bool pending = false;
  manager.GetRegPendingUpdate(pending);
  std::string path;
  if (pending && !manager.GetUpdaterStringValue(kInstallerPathValue, path)) std::abort();
  return 0;
}
