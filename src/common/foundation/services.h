#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// --- Services -------------------------------------------------------------------------------
// A small service manager of our own. Each service has a record and, while it runs, a pid file
// in "<program data folder>services/" (see folders.h):
//   <name>.json  {"executable": "/abs/path", "start_type": 3, "arguments": ["--service"]}
//   <name>.pid   the decimal pid of the running service
//   <name>.lock  held (flock) while a start or stop is in progress
// A service runs as a detached process (own session, stdio on /dev/null, working folder "/")
// with the command line: executable, the record's arguments, then the start arguments.
// It counts as running while the pid file names a live process whose executable is the
// record's. Stopping sends SIGTERM, which the service treats as its stop control.
// Service names are plain file names: letters, digits, '_', '-' and '.', not starting with '.'.
// Nothing starts services of start type 2 at boot here; the start type is kept for the
// callers that ask for it (start at log-on in service mode).

constexpr int kServiceStopped = 1;
constexpr int kServiceRunning = 4;
constexpr int kServiceAutoStart = 2;
constexpr int kServiceDemandStart = 3;

// The service's state: kServiceStopped or kServiceRunning. False when there is no readable
// record of that name.
bool QueryServiceState(const std::string& name, int& state);

// Starts the service with the two arguments "--service_manual_start" and `argument`, in this
// order. False when there is no record, the service is already running or the start fails.
bool StartServiceWithArgument(const std::string& name, const std::string& argument);

// Sends SIGTERM and waits up to `timeout` for the service to end. True when it is not running
// afterwards (a stopped service included); false when it outlived the wait or may not be
// signalled.
bool StopService(const std::string& name,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

bool GetServiceStartType(const std::string& name, int& startType);
bool SetServiceStartType(const std::string& name, int startType);

// Writes (or replaces) the record. `executable` must be an absolute path of an executable file;
// `arguments` come first on every start of the service.
bool InstallService(const std::string& name, const std::string& executable, int startType,
                    const std::vector<std::string>& arguments = {});
// Deletes the record; false while the service runs. A missing record counts as success.
bool RemoveService(const std::string& name);

// --- Start at log-on --------------------------------------------------------------------------
// Outside service mode, the XDG autostart entry "$XDG_CONFIG_HOME/autostart/<name>.desktop"
// (name in lower case: "velnor.desktop" for "Velnor"), whose Exec line is
// BuildAutostartCommand. In service mode, the start type of the service `name`.

// The quoted path of velnor-gui in the executable folder, a space and "--login-start".
std::string BuildAutostartCommand();
bool SetAutostart(bool serviceMode, const std::string& name, bool enable);
// Enabled when the entry's Exec line is exactly BuildAutostartCommand's and the entry is not
// hidden or disabled by the desktop. False when it cannot be read.
bool IsAutostartEnabled(bool serviceMode, const std::string& name, bool& enabled);

// --- Secure attention policy ------------------------------------------------------------------
// The policy value that lets services generate the secure attention sequence, and its backup,
// kept in the machine settings store (machine-settings.h) under the Windows key and value names.
extern const char* const kSasPolicyKey;    // HKEY_LOCAL_MACHINE\SOFTWARE\...\Policies\System
extern const char* const kSasPolicyValue;  // "SoftwareSASGeneration"
extern const char* const kSasBackupKey;    // HKEY_LOCAL_MACHINE\SOFTWARE\Velnor
extern const char* const kSasBackupValue;  // "SoftwareSASGenerationBefore"
constexpr uint32_t kSasBackupMissing = 0xFFFFFFFF;  // the policy value did not exist

// Enabling sets bit 0 of the policy value, keeping the value it had (or kSasBackupMissing) as
// the backup; disabling restores it unless the value was changed since. False without write
// access to the store.
bool SetSoftwareSasGeneration(bool enable);
bool ReadSasBackup(uint32_t& value);
bool WriteSasBackup(uint32_t value);
void DeleteSasBackup();
