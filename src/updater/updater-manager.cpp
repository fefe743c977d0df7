/*
 * Keeps the pending-update record and the service state, and leaves the settings store, the state
 * report and the installer launch to virtual methods of the derived class. Recording a package
 * runs in one direction: copy, hash, compare, then write the flag, path, version and digest, with
 * a failure along the way returning false. PackageNeedsToBeInstalled later reads the flag and
 * version back and lets CompareVersions decide. One process-wide instance, created on first use,
 * holds this state.
 */
#include "updater/updater-manager.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "common/foundation/file-digest.h"
#include "common/foundation/log-message.h"
#include "common/foundation/string-utils.h"
#include "updater/updater-manager-linux.h"

namespace {

// Owned here: set by Instance() and deleted by DestroyInstance().
UpdaterManager* g_instance = nullptr;

struct VersionParts {
  std::vector<std::string> numbers;
  bool suffixed = false;
};

// "1.2.3-beta" gives the numbers 1, 2, 3 and suffixed true. The suffix text itself is dropped, so
// two different suffixes look alike to the caller. An empty numeric part, as in "-beta", counts as
// 0.
VersionParts SplitVersion(const std::string& version) {
  const std::vector<std::string> pieces = SplitString(version, "-");
  VersionParts parts;
  const std::string numeric = pieces[0].empty() ? "0" : pieces[0];
  parts.numbers = SplitString(numeric, ".");
  parts.suffixed = pieces.size() > 1 && !pieces[1].empty();
  return parts;
}

// Base-10 prefix of `text` as a signed 32-bit number: leading blanks and a sign are accepted,
// the first non-digit ends it; no digit at all, or a value out of range, is refused.
bool ToInt32(const std::string& text, int* value) {
  const char* start = text.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would make
  // a good number look out of range.
  errno = 0;
  const long long parsed = std::strtoll(start, &end, 10);
  if (end == start || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
  *value = static_cast<int>(parsed);
  return true;
}

}  // namespace

UpdaterManager* UpdaterManager::Instance() {
  // After DestroyInstance() the next call builds a new manager; pointers handed out before it are
  // dangling.
  if (!g_instance) g_instance = new UpdaterManagerLinux();
  return g_instance;
}

void UpdaterManager::DestroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

UpdaterManager::UpdaterManager() {
  VLOG(kLogVerbose) << "UpdaterManager: create";
}

UpdaterManager::~UpdaterManager() {
  VLOG(kLogVerbose) << "UpdaterManager: destroy";
}

// The state is stored before it is reported, so State() shows the new value even when the report
// fails and this returns false. In the foreground there is nobody to report to, and the change
// counts as successful.
bool UpdaterManager::SetState(ServiceState state, const char* line) {
  VLOG(kLogInfo) << line;
  state_ = state;
  if (!runAsService_) return true;
  return ReportServiceState(state);
}

bool UpdaterManager::SetStarting() {
  return SetState(ServiceState::kStartPending, "UpdaterManager: SetStarting");
}

bool UpdaterManager::SetStarted() {
  return SetState(ServiceState::kRunning, "UpdaterManager: SetStarted");
}

bool UpdaterManager::SetStopping() {
  return SetState(ServiceState::kStopPending, "UpdaterManager: SetStopping");
}

bool UpdaterManager::SetStopped() {
  return SetState(ServiceState::kStopped, "UpdaterManager: SetStopped");
}

bool UpdaterManager::NewPackageReadyToInstall(const std::string& path, const std::string& version,
                                              const std::string& digest) {
  // Only a private copy whose digest matches is ever recorded: the caller's file may change
  // after this, ours cannot.
  std::string copy;
  if (!packages_.Keep(path, &copy)) {
    VLOG(kLogError) << "UpdaterManager::NewPackageReadyToInstall: error while copying the "
                       "package. Trying to reset PendingUpdate...";
    // The record has a single flag, so a failed new package also withdraws an update recorded
    // earlier.
    ResetRegPendingUpdate(false);
    return false;
  }
  std::string computed;
  const std::string expected = NormalizeDigest(digest);
  if (!GetFileSha256(copy, computed)) {
    VLOG(kLogError) << "UpdaterManager::NewPackageReadyToInstall: error while computing the "
                       "package SHA256. Trying to reset PendingUpdate...";
    // No copy is named to be kept, so the flag must be cleared too: a path recorded earlier may no
    // longer have its file.
    packages_.RemoveAllBut({});
    ResetRegPendingUpdate(false);
    return false;
  }
  if (computed != expected) {
    VLOG(kLogError) << "Expected: " << expected;
    VLOG(kLogError) << "Computed: " << computed;
    VLOG(kLogError) << "UpdaterManager::NewPackageReadyToInstall: SHA256 hash mismatch. Trying "
                       "to reset PendingUpdate...";
    packages_.RemoveAllBut({});
    ResetRegPendingUpdate(false);
    return false;
  }

  // From here on, a failed write clears the flag again, so a partly written record is not taken as
  // pending.
  if (!ResetRegPendingUpdate(true)) {
    VLOG(kLogError) << "UpdaterManager::NewPackageReadyToInstall: error while setting the "
                       "PendingUpdate property.";
    return false;
  }
  if (!SetUpdaterStringValue(kInstallerPathValue, copy)) {
    VLOG(kLogError) << "UpdaterManager::NewPackageReadyToInstall: error while setting the "
                       "InstallerPath property. Trying to reset PendingUpdate...";
    ResetRegPendingUpdate(false);
    return false;
  }
  if (!SetUpdaterStringValue(kInstallerTargetVersionValue, version)) {
    VLOG(kLogError) << "UpdaterManager::NewPackageReadyToInstall: error while setting the "
                       "InstallerTargetVersion property. Trying to reset PendingUpdate...";
    ResetRegPendingUpdate(false);
    return false;
  }
  // The normalized digest is stored, in the same form that just matched the computed one.
  if (!SetUpdaterStringValue(kInstallerSha256Value, expected)) {
    VLOG(kLogError) << "UpdaterManager::NewPackageReadyToInstall: error while setting the "
                       "InstallerSha256 property. Trying to reset PendingUpdate...";
    ResetRegPendingUpdate(false);
    return false;
  }
  // Older copies go only once the whole record names the new one.
  packages_.RemoveAllBut(copy);
  VLOG(kLogInfo) << "Package ready to be installed : " << path;
  VLOG(kLogVerbose) << "UpdaterManager::NewPackageReadyToInstall: verified copy kept at " << copy;
  return true;
}

// A record that cannot be read counts as no update.
bool UpdaterManager::PackageNeedsToBeInstalled(const std::string& current) {
  bool pending = false;
  if (!GetRegPendingUpdate(pending)) {
    VLOG(kLogError) << "UpdaterManager::PackageNeedsToBeInstalled: an error has occured while "
                       "retrieving the PendingUpdate property. Discarding possible update.";
    return false;
  }
  if (!pending) {
    VLOG(kLogVerbose) << "UpdaterManager::PackageNeedsToBeInstalled: no update available";
    return false;
  }
  VLOG(kLogInfo) << "UpdaterManager::PackageNeedsToBeInstalled: an update is available, now "
                    "compare version numbers";
  std::string recorded;
  if (!GetUpdaterStringValue(kInstallerTargetVersionValue, recorded)) {
    VLOG(kLogError) << "UpdaterManager::PackageNeedsToBeInstalled: an error has occured while "
                       "retrieving the InstallerTargetVersion property. Discarding possible "
                       "update.";
    return false;
  }
  // Only 1 leads to an install; equal, newer and undecided versions all fall through to false.
  if (CompareVersions(current, recorded) == 1) {
    VLOG(kLogInfo) << "UpdaterManager::PackageNeedsToBeInstalled: current version is older than "
                      "the downloaded package. The update will start soon.";
    return true;
  }
  VLOG(kLogError) << "UpdaterManager::PackageNeedsToBeInstalled: current version is newer than "
                     "the downloaded package.";
  return false;
}

// Shorter versions are padded with zeros so that both lists can be indexed together: "1.2" against
// "1.2.1" becomes 1.2.0 against 1.2.1 and gives 1 at the third number.
int UpdaterManager::CompareVersions(const std::string& first, const std::string& second) {
  VersionParts a = SplitVersion(first);
  VersionParts b = SplitVersion(second);
  while (a.numbers.size() < b.numbers.size()) a.numbers.push_back("0");
  while (b.numbers.size() < a.numbers.size()) b.numbers.push_back("0");
  for (std::size_t i = 0; i < a.numbers.size(); ++i) {
    int right = 0;
    int left = 0;
    // An unreadable number matters only if no earlier pair has decided: "1.x" against "2.0" still
    // gives 1.
    if (!ToInt32(b.numbers[i], &right) || !ToInt32(a.numbers[i], &left)) return 0;
    if (left < right) return 1;
    if (left > right) return 3;
  }
  // With equal numbers, a suffixed version is older than the plain one: "1.2-beta" against "1.2"
  // gives 1. Two suffixed versions stay undecided, because their suffixes are not compared.
  if (a.suffixed == b.suffixed) return a.suffixed ? 0 : 2;
  return a.suffixed ? 1 : 3;
}
