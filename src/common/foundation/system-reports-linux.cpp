// Machine facts from Linux: /proc, uname and getifaddrs. The display's facts come from the X11
// layer (common/platform/x11/x11-display-facts.h).
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "common/foundation/system-reports.h"
#include "common/foundation/system-utils.h"

namespace {

constexpr std::size_t kProcessorNameBytes = 255;

// "Key:   value kB" lines of /proc/meminfo, in bytes.
std::map<std::string, uint64_t> ReadMeminfo() {
  std::map<std::string, uint64_t> values;
  std::ifstream file("/proc/meminfo");
  std::string line;
  while (std::getline(file, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    unsigned long long amount = 0;
    char unit[8] = {};
    // The unit is optional: "16 kB" reads two items and becomes 16384, while a bare number reads
    // one and is kept unscaled. The width 7 leaves room for the NUL in unit.
    const int read = std::sscanf(line.c_str() + colon + 1, "%llu %7s", &amount, unit);
    if (read < 1) continue;
    values[line.substr(0, colon)] =
        read == 2 && std::strcmp(unit, "kB") == 0 ? amount * 1024 : amount;
  }
  return values;
}

// The size of the address space a process of this architecture may use.
uint64_t AddressSpaceBytes() {
  // A finite soft limit on the address space wins. Otherwise the figure follows from the pointer
  // size: 2^47 bytes for 64-bit, 3 GiB for the rest.
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return static_cast<uint64_t>(limit.rlim_cur);
  }
  if constexpr (sizeof(void*) == 8) return uint64_t{1} << 47;  // user half of 48-bit addressing
  return uint64_t{3} << 30;
}

// Takes the VmSize line of this process and converts it to bytes. A result of 0, when the line
// cannot be found, makes ReadMemoryFacts report the whole address space as free.
uint64_t ProcessVirtualBytes() {
  std::ifstream file("/proc/self/status");
  std::string line;
  while (std::getline(file, line)) {
    unsigned long long kilobytes = 0;
    if (std::sscanf(line.c_str(), "VmSize: %llu kB", &kilobytes) == 1) return kilobytes * 1024;
  }
  return 0;
}

// Returns the value of the first line whose text before the separator, less trailing blanks,
// equals the key exactly. Only the first separator on a line splits it, so later ones stay in the
// value. Empty when the file, the key or the value is missing.
std::string ValueOfKey(const std::string& path, const std::string& key, char separator) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    const auto at = line.find(separator);
    if (at == std::string::npos) continue;
    std::string name = line.substr(0, at);
    name.erase(name.find_last_not_of(" \t") + 1);
    if (name != key) continue;
    std::string value = line.substr(at + 1);
    // When the value holds nothing but blanks and quotes, the search gives npos and this erases
    // everything; the next line then erases from npos + 1, which is 0, and that is valid on an
    // empty string.
    value.erase(0, value.find_first_not_of(" \t\""));
    value.erase(value.find_last_not_of(" \t\"") + 1);
    return value;
  }
  return std::string();
}

}  // namespace

std::optional<MemoryFacts> ReadMemoryFacts() {
  MemoryFacts facts;
  const auto meminfo = ReadMeminfo();
  const auto value = [&meminfo](const char* key, uint64_t fallback) {
    const auto it = meminfo.find(key);
    return it == meminfo.end() ? fallback : it->second;
  };
  struct sysinfo info {};
  const bool haveSysinfo = sysinfo(&info) == 0;
  // The sysinfo figures are counts of mem_unit bytes. A unit of 0 would wipe out the fallbacks
  // below, so it is taken as 1.
  const uint64_t unit = haveSysinfo ? std::max<uint64_t>(info.mem_unit, 1) : 1;
  facts.totalPhysical = value("MemTotal", haveSysinfo ? info.totalram * unit : 0);
  // The total is the divisor of the load below, so without it there are no facts at all.
  if (facts.totalPhysical == 0) return std::nullopt;
  facts.availablePhysical =
      value("MemAvailable", haveSysinfo ? (info.freeram + info.bufferram) * unit : 0);
  // Both figures are unsigned, and this cap keeps their difference from wrapping, here and in
  // BuildMemoryStatusJson. With 8000 in total and 6000 available the load is 2000 * 100 / 8000 =
  // 25.
  facts.availablePhysical = std::min(facts.availablePhysical, facts.totalPhysical);
  facts.loadPercent = static_cast<uint32_t>((facts.totalPhysical - facts.availablePhysical) * 100 /
                                            facts.totalPhysical);
  // The commit limit and what is still free of it stand for the paging file.
  facts.totalPageFile = value("CommitLimit", 0);
  const uint64_t committed = value("Committed_AS", 0);
  // Linux may commit more than the limit; the free part is then 0 rather than a wrapped, huge
  // number.
  facts.availablePageFile = facts.totalPageFile > committed ? facts.totalPageFile - committed : 0;
  facts.totalVirtual = AddressSpaceBytes();
  const uint64_t used = ProcessVirtualBytes();
  facts.availableVirtual = facts.totalVirtual > used ? facts.totalVirtual - used : 0;
  facts.availableExtendedVirtual = 0;  // no such memory here
  return facts;
}

std::optional<OsVersionFacts> ReadOsVersionFacts() {
  utsname names{};
  if (uname(&names) != 0) return std::nullopt;
  OsVersionFacts facts;
  unsigned major = 0;
  unsigned minor = 0;
  unsigned build = 0;
  // Scanning stops at the first character that does not fit, so "6.8.0-45-generic" gives 6, 8 and
  // 0. Only the major number is required; the others stay 0 when absent.
  if (std::sscanf(names.release, "%u.%u.%u", &major, &minor, &build) < 1) return std::nullopt;
  facts.major = major;
  facts.minor = minor;
  facts.build = build;
  facts.productType = IsServerOs() ? 3 : 1;
  return facts;
}

std::string GetProcessorName() {
  // x86 names the model; other architectures name the board or the processor.
  for (const char* key : {"model name", "Hardware", "Processor", "cpu model", "cpu"}) {
    // The file repeats its keys for each processor; the first non-empty match is enough.
    std::string name = ValueOfKey("/proc/cpuinfo", key, ':');
    if (!name.empty()) return name.substr(0, kProcessorNameBytes);
  }
  return std::string();
}

std::string GetProcessorCountText() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure, which is reported as one processor, so the text is a positive
  // number in either case.
  return std::to_string(count > 0 ? count : 1);
}

std::pair<bool, std::string> GetHostName() {
  char host[1024] = {};
  // The size passed leaves out the last byte, so the zeroed buffer stays terminated even when the
  // name is cut short.
  if (gethostname(host, sizeof(host) - 1) != 0) host[0] = '\0';
  char domain[256] = {};
  if (getdomainname(domain, sizeof(domain) - 1) != 0) return {false, std::string()};
  std::string fullName = host;
  const std::string domainName = domain;
  // The configured domain, not a lookup: a report must not wait for the network.
  if (!fullName.empty() && fullName.find('.') == std::string::npos && !domainName.empty() &&
      domainName != "(none)") {
    // Only a bare host name is extended: "box" with domain "lan" becomes "box.lan", while a name
    // that already has a dot stays as it is. Linux gives "(none)" for a domain that was never set.
    fullName += "." + domainName;
  }
  if (!fullName.empty()) return {true, fullName};
  return {false, std::string()};
}

// Builds text such as "aabbccddeeff-001122334455|box|winv 6.8 (0)". The adapters stand in the
// order getifaddrs lists them, so the same machine can give another text if that order changes. On
// failure the text holds whatever had been joined so far.
std::pair<bool, std::string> GetMachineIdentityText() {
  std::string text;
  ifaddrs* addresses = nullptr;
  if (getifaddrs(&addresses) != 0) return {false, text};
  bool first = true;
  for (const ifaddrs* entry = addresses; entry != nullptr; entry = entry->ifa_next) {
    // An interface may come without an address, and only AF_PACKET entries have the layout that
    // the cast below relies on.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    if ((entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    // The format below prints exactly six bytes, so links with other address lengths are left out.
    if (link->sll_halen != 6) continue;
    if (!first) text += "-";
    first = false;
    char hex[13] = {};
    std::snprintf(hex, sizeof(hex), "%02x%02x%02x%02x%02x%02x", link->sll_addr[0],
                  link->sll_addr[1], link->sll_addr[2], link->sll_addr[3], link->sll_addr[4],
                  link->sll_addr[5]);
    text += hex;
  }
  // The list is released before the host name is read, so the early return below has nothing left
  // to free.
  freeifaddrs(addresses);
  text += "|";
  const auto [haveHost, host] = GetHostName();
  if (!haveHost) return {false, text};
  const std::optional<OsVersionFacts> os = ReadOsVersionFacts();
  // An unreadable kernel version shows as 0.0 (0) and does not make the call fail.
  text += host + "|winv " + std::to_string(os ? os->major : 0) + "." +
          std::to_string(os ? os->minor : 0) + " (" + std::to_string(os ? os->build : 0) + ")";
  return {true, text};
}

std::pair<bool, bool> GetWindowsReleaseName(std::string& releaseName) {
  const std::string pretty = ValueOfKey("/etc/os-release", "PRETTY_NAME", '=');
  if (!pretty.empty()) releaseName = pretty;
  return {true, IsServerOs()};
}

// Reads the first line of /proc/stat, which sums all processors. The outputs are written only
// after all eight fields were read, so a failure leaves them untouched.
bool ReadSystemTimes(uint64_t* total, uint64_t* idle) {
  std::ifstream file("/proc/stat");
  std::string label;
  if (!(file >> label) || label != "cpu") return false;
  // user nice system idle iowait irq softirq steal; guest times are inside user and nice.
  uint64_t fields[8] = {};
  for (uint64_t& field : fields) {
    if (!(file >> field)) return false;
  }
  uint64_t sum = 0;
  // Time spent waiting for I/O counts as idle. For the fields 10 0 5 80 5 0 0 0 the total is 100
  // and the idle time 85.
  for (const uint64_t field : fields) sum += field;
  *total = sum;
  *idle = fields[3] + fields[4];
  return true;
}
