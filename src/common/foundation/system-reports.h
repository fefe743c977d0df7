#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

// Descriptions of the machine for issue reports (text) and session ratings (JSON). Memory
// figures are bytes shifted right by 10 and labelled KB. Audio devices belong to velnor-core,
// which is asked over the Service pipe.

struct MonitorFacts;
struct DisplayFacts;

// ---- Reports ----

// Empty when velnor-core gives no usable answer.
std::string GetAudioDevicesReport();
// The monitors are the display server's: velnor-gui reads them through its X11 layer.
std::string GetMonitorsReport(const MonitorFacts& monitors);
std::string GetOsReport();
std::string GetMemoryReport();
Json::Value GetSystemInfoJson(const DisplayFacts& display);
// {"status":"ok","mem_total_kb","mem_used_kb"} or {"status":"error"}.
Json::Value GetMemoryStatusJson();

// ---- Machine facts ----

// The processor's model name; empty when it cannot be read.
std::string GetProcessorName();
std::string GetProcessorCountText();
// Kernel "major.minor.build", or "error".
std::string GetOsVersionText();
std::pair<bool, std::string> GetHostName();
// MAC addresses of the adapters, the host name and the kernel version.
std::pair<bool, std::string> GetMachineIdentityText();
// The distribution's release name into `releaseName` (unchanged when unknown); the bool pair
// is (true, is server).
std::pair<bool, bool> GetWindowsReleaseName(std::string& releaseName);

// Processor load since the previous call, from the system's busy and idle times. The caller
// keeps the counters between calls; all zero at first (the first call gives the load since
// the system started).
struct CpuTimes {
  uint64_t total = 0;
  uint64_t idle = 0;
  int percent = 0;  // the last load computed
};
// Whole percent, or -1 when the system times cannot be read. When no time has passed since
// the previous call, the previous load is reported again.
int GetCpuUsagePercent(CpuTimes& previous);
// The computation itself, from total and idle times in any one unit.
int CpuUsagePercentFrom(uint64_t total, uint64_t idle, CpuTimes& previous);

// ---- What the reports are built from (read from the system by the -linux file) ----

struct MemoryFacts {
  uint32_t loadPercent = 0;
  uint64_t totalPhysical = 0;  // bytes
  uint64_t availablePhysical = 0;
  uint64_t totalPageFile = 0;  // commit limit
  uint64_t availablePageFile = 0;
  uint64_t totalVirtual = 0;  // address space of this process
  uint64_t availableVirtual = 0;
  uint64_t availableExtendedVirtual = 0;
};

struct OsVersionFacts {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t servicePackMajor = 0;
  uint32_t servicePackMinor = 0;
  int32_t suiteMask = 0;
  int32_t productType = 1;  // 1 workstation, 2 domain controller, 3 server
  uint32_t platformId = 0;
};

struct DisplayDeviceFacts {
  std::string name;
  std::string description;
  int64_t stateFlags = 0;
  bool attached = false;  // attached to the desktop
  bool settingsRead = false;
  int x = 0;  // desktop coordinates: the primary monitor's top-left is (0, 0)
  int y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// State flags of a display device.
constexpr int64_t kDisplayAttachedToDesktop = 0x1;
constexpr int64_t kDisplayPrimaryDevice = 0x4;

struct MonitorFacts {
  int count = 0;
  int left = 0;  // the virtual screen: bounding box of the monitors
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<DisplayDeviceFacts> devices;
};

// What only the display server knows (ReadDisplayFacts in common/platform/x11 reads it). As
// made, it says: no monitors, keyboard layout unknown.
struct DisplayFacts {
  MonitorFacts monitors;
  std::string keyboardLayout = "error";
};

std::optional<MemoryFacts> ReadMemoryFacts();
std::optional<OsVersionFacts> ReadOsVersionFacts();
// Busy-plus-idle and idle times of all processors, in clock ticks.
bool ReadSystemTimes(uint64_t* total, uint64_t* idle);

// The reports from given facts.
std::string FormatAudioDevicesReport(const Json::Value& reply);
std::string FormatOsReport(const std::optional<OsVersionFacts>& os);
std::string FormatMemoryReport(const std::optional<MemoryFacts>& memory);
Json::Value BuildSystemInfoJson(const std::optional<MemoryFacts>& memory,
                                const std::optional<OsVersionFacts>& os,
                                const MonitorFacts& monitors, const Json::Value& audioReply,
                                const std::string& keyboardLayout);
Json::Value BuildMemoryStatusJson(const std::optional<MemoryFacts>& memory);
