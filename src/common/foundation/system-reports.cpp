/*
 * Turns facts about the machine into text and JSON reports and computes the processor load.
 * Functions that format or build work on facts handed to them, and thin wrappers near the end read
 * those facts, ask for the audio devices and pass both on. Failure travels as an empty optional or
 * a null JSON value, and each report decides how to show it. The load needs two readings of the
 * system times, so its counters live with the caller between calls.
 */
#include "common/foundation/system-reports.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/system-utils.h"

namespace {

constexpr char kOsName[] = "Linux";
constexpr char kUnknownError[] = "unknown error";

// The remainder is dropped: 2047 bytes count as 1 KB.
uint64_t Kilobytes(uint64_t bytes) {
  return bytes >> 10;
}

// velnor-core's list of its audio devices; null when it cannot be reached.
Json::Value AskAudioDevices() {
  Json::Value request(Json::objectValue);
  request["type"] = "get_audio_devices_sync";
  Json::Value reply;
  // Each status but kOk becomes a null value, so a failed request and a malformed answer take the
  // same path through ReplyFailed and HasDeviceArray.
  if (SendPipeRequest(kServicePipe, request, &reply) != PipeRequestStatus::kOk) {
    return Json::Value();
  }
  return reply;
}

// A reply has failed when it is no object, has no status, or has the status text "error". Other
// status texts pass, and so does a status that is neither text nor null, such as a number.
bool ReplyFailed(const Json::Value& reply) {
  if (!reply.isObject()) return true;
  const Json::Value& status = reply["status"];
  return !status.isString() ? status.isNull() : status.asString() == "error";
}

bool HasDeviceArray(const Json::Value& reply, const char* key) {
  // The object test comes first because JsonCpp rejects a lookup by name on an array or a plain
  // value.
  return reply.isObject() && reply[key].isArray();
}

// "name(guid)" of each device that carries both as strings, separated by ", ".
void WriteDevices(std::ostringstream& out, const char* label, const Json::Value& devices) {
  out << label << ": ";
  if (devices.empty()) {
    out << "none\n";
    return;
  }
  bool first = true;
  for (const Json::Value& device : devices) {
    // A skipped device leaves `first` alone, so no stray separator appears. "none" is written only
    // for an empty array; if each entry is skipped, nothing follows the label.
    if (!device.isObject() || !device["guid"].isString() || !device["name"].isString()) continue;
    if (!first) out << ", ";
    out << device["name"].asString() << "(" << device["guid"].asString() << ")";
    first = false;
  }
  out << "\n";
}

}  // namespace

// ---- Formatting ----

std::string FormatAudioDevicesReport(const Json::Value& reply) {
  // Both arrays are required: with one missing, the whole report is empty instead of showing half
  // of the devices.
  if (ReplyFailed(reply) || !HasDeviceArray(reply, "input") || !HasDeviceArray(reply, "output")) {
    return std::string();
  }
  std::ostringstream out;
  out << "Audio Devices\n";
  WriteDevices(out, "Input", reply["input"]);
  WriteDevices(out, "Output", reply["output"]);
  return out.str();
}

// Lists devices until `count` attached ones are written; detached ones met on the way appear with
// their flags only. With a count of 1 and the devices detached, attached, attached, the first two
// are listed. A count of 0 leaves just the header.
std::string GetMonitorsReport(const MonitorFacts& monitors) {
  std::ostringstream out;
  out << "Monitor : count(" << monitors.count << ") Left(" << monitors.left << ") Top("
      << monitors.top << ") Width(" << monitors.width << ") Height(" << monitors.height << ") \n";
  int attached = 0;
  for (const DisplayDeviceFacts& device : monitors.devices) {
    if (attached >= monitors.count) break;
    out << "Monitor: DeviceName(" << device.name << ") DeviceString(" << device.description
        << ") StateFlags(" << device.stateFlags << ")";
    if (!device.attached) continue;
    ++attached;
    // The device was already counted above, so an attached monitor with unreadable settings still
    // uses up one of the `count` places.
    if (!device.settingsRead) {
      out << "\nError EnumDisplaySettingsEx\n";
      continue;
    }
    // The primary monitor is recognised by its place at the desktop's origin, not by
    // kDisplayPrimaryDevice in the flags.
    if (device.x == 0 && device.y == 0) out << "\nPrimary monitor: ";
    out << "dmPosition.x(" << device.x << ") dmPosition.y(" << device.y << ") dmPelsWidth("
        << device.width << ") dmPelsHeight(" << device.height << ")";
  }
  return out.str();
}

std::string FormatOsReport(const std::optional<OsVersionFacts>& os) {
  std::ostringstream out;
  out << kOsName << "\n";
  // The system's name is already written, so a failed read still gives a report that names it.
  if (!os) {
    out << "Error GetOS\n";
    return out.str();
  }
  out << "OS Version: " << os->major << "." << os->minor << "." << os->build << "\n"
      << "OS Service pack: " << os->servicePackMajor << "." << os->servicePackMinor << "\n"
      << "OS other: Suite(" << os->suiteMask << ") ProductType(" << os->productType
      << ") PlatformId(" << os->platformId << ")";
  return out.str();
}

std::string FormatMemoryReport(const std::optional<MemoryFacts>& memory) {
  if (!memory) return "Error TotalRam\n";
  std::ostringstream out;
  out << "Percent of memory in use: " << memory->loadPercent << "\n"
      << "Physical memory: Total(" << Kilobytes(memory->totalPhysical) << "KB) Free("
      << Kilobytes(memory->availablePhysical) << "KB)\n"
      << "Paging file: Total(" << Kilobytes(memory->totalPageFile) << "KB) Free("
      << Kilobytes(memory->availablePageFile) << "KB)\n"
      << "Virtual memory: Total(" << Kilobytes(memory->totalVirtual) << "KB) Free("
      << Kilobytes(memory->availableVirtual) << "KB)\n"
      << "Extended memory: Free(" << Kilobytes(memory->availableExtendedVirtual) << "KB)";
  // As with the OS report, the full text ends without a line break while the error text has one,
  // so a caller that joins reports cannot count on it.
  return out.str();
}

// Builds a complete document even when parts could not be read: each top-level section is present,
// and a failed one carries an "error" member. The processor's name and count are read here rather
// than passed in, so the result depends on the machine even for fixed arguments.
Json::Value BuildSystemInfoJson(const std::optional<MemoryFacts>& memory,
                                const std::optional<OsVersionFacts>& os,
                                const MonitorFacts& monitors, const Json::Value& audioReply,
                                const std::string& keyboardLayout) {
  Json::Value info(Json::objectValue);
  info["project_version"]["vn_version"] = kClientVersion;
  info["project_version"]["vn_arch"] = kClientArch;

  info["cpu"]["processor_type"] = GetProcessorName();
  // The count comes as decimal text and is turned back into a number for the JSON.
  info["cpu"]["num_cores"] = Json::UInt(std::strtoul(GetProcessorCountText().c_str(), nullptr, 10));

  // The lookup creates the member, and writing through the reference fills `info` itself.
  Json::Value& ram = info["ram"];
  if (memory) {
    ram["percent_in_use"] = Json::UInt(memory->loadPercent);
    ram["physical_memory"]["total"] = Json::UInt64(Kilobytes(memory->totalPhysical));
    ram["physical_memory"]["free"] = Json::UInt64(Kilobytes(memory->availablePhysical));
    ram["paging_file"]["total"] = Json::UInt64(Kilobytes(memory->totalPageFile));
    ram["paging_file"]["free"] = Json::UInt64(Kilobytes(memory->availablePageFile));
    ram["virtual_memory"]["total"] = Json::UInt64(Kilobytes(memory->totalVirtual));
    ram["virtual_memory"]["free"] = Json::UInt64(Kilobytes(memory->availableVirtual));
    ram["extended_memory"]["free"] = Json::UInt64(Kilobytes(memory->availableExtendedVirtual));
    ram["unit"] = "KB";
  } else {
    ram["error"] = kUnknownError;
  }

  Json::Value& osJson = info["os"];
  if (os) {
    osJson["name"] = kOsName;
    osJson["version"]["major"] = Json::UInt(os->major);
    osJson["version"]["minor"] = Json::UInt(os->minor);
    osJson["version"]["build_number"] = Json::UInt(os->build);
    osJson["service_pack"]["major"] = Json::UInt(os->servicePackMajor);
    osJson["service_pack"]["minor"] = Json::UInt(os->servicePackMinor);
    osJson["other"]["suite"] = Json::Int(os->suiteMask);
    osJson["other"]["product_type"] = Json::Int(os->productType);
    osJson["other"]["platform_id"] = Json::UInt(os->platformId);
  } else {
    osJson["error"] = kUnknownError;
  }

  Json::Value& monitor = info["monitor"];
  monitor["count"] = monitors.count;
  monitor["left"] = monitors.left;
  monitor["top"] = monitors.top;
  monitor["width"] = monitors.width;
  monitor["height"] = monitors.height;
  monitor["devices"] = Json::Value(Json::arrayValue);
  // Stops by the same rule as GetMonitorsReport, so for the same facts the text and the JSON cover
  // the same devices.
  int attached = 0;
  for (const DisplayDeviceFacts& device : monitors.devices) {
    if (attached >= monitors.count) break;
    Json::Value entry(Json::objectValue);
    entry["name"] = device.name;
    entry["string"] = device.description;
    entry["flags"] = Json::Int64(device.stateFlags);
    // Set before the checks so that each entry has the member. Position and size, by contrast, are
    // present only for attached devices whose settings were read.
    entry["is_primary"] = false;
    if (device.attached) {
      ++attached;
      if (device.settingsRead) {
        entry["is_primary"] = device.x == 0 && device.y == 0;
        entry["dm_position"]["x"] = device.x;
        entry["dm_position"]["y"] = device.y;
        entry["dm_pels"]["width"] = Json::UInt(device.width);
        entry["dm_pels"]["height"] = Json::UInt(device.height);
      }
    }
    monitor["devices"].append(entry);
  }

  Json::Value& audio = info["audio_devices"];
  // The empty arrays go in first, so a reader finds both lists even when there was no answer.
  audio["input"] = Json::Value(Json::arrayValue);
  audio["output"] = Json::Value(Json::arrayValue);
  const bool hasInput = HasDeviceArray(audioReply, "input");
  const bool hasOutput = HasDeviceArray(audioReply, "output");
  // The devices are copied as they came, without the check for name and guid that WriteDevices
  // makes.
  if (hasInput && !audioReply["input"].empty()) audio["input"] = audioReply["input"];
  if (hasOutput && !audioReply["output"].empty()) audio["output"] = audioReply["output"];
  if (ReplyFailed(audioReply)) audio["error"] = kUnknownError;
  // Runs last and so replaces the general text: a null reply ends up with this message, and
  // "unknown error" remains only when both arrays are there but the status is bad.
  if (!hasInput || !hasOutput) audio["error"] = "input or output missing";

  info["keyboard"]["layout"] = keyboardLayout;
  return info;
}

Json::Value BuildMemoryStatusJson(const std::optional<MemoryFacts>& memory) {
  Json::Value status(Json::objectValue);
  if (!memory) {
    status["status"] = "error";
    return status;
  }
  status["status"] = "ok";
  status["mem_total_kb"] = Json::UInt64(Kilobytes(memory->totalPhysical));
  // Subtracts in bytes and converts once, so rounding happens a single time. The available figure
  // must not exceed the total.
  status["mem_used_kb"] =
      Json::UInt64(Kilobytes(memory->totalPhysical - memory->availablePhysical));
  return status;
}

// Computes the busy share of the time since the previous reading. From total 1000 and idle 800 to
// total 1200 and idle 950, 200 ticks passed and 150 were idle, which gives 50 * 100 / 200 = 25.
// The unit cancels out, but it must be the same on each call.
int CpuUsagePercentFrom(uint64_t total, uint64_t idle, CpuTimes& previous) {
  // No time passed (or the counters went back): nothing new to say.
  if (total <= previous.total) return previous.percent;
  // Integer arithmetic truncates the exact share.
  const uint64_t elapsed = total - previous.total;
  // The inner minimum turns an idle counter that went back into 0: from 800 to 790 it gives 790 -
  // 790. The outer one caps idle time at the elapsed time, so the unsigned subtraction below
  // cannot wrap.
  const uint64_t idleElapsed = std::min(idle - std::min(idle, previous.idle), elapsed);
  int percent = static_cast<int>((elapsed - idleElapsed) * 100 / elapsed);
  percent = std::clamp(percent, 0, 100);
  // The three values move together as the next baseline. The early return above changes none of
  // them, so after the total went back the old load is repeated until the total passes the stored
  // one.
  previous.total = total;
  previous.idle = idle;
  previous.percent = percent;
  return percent;
}

// ---- Reports from this machine ----

std::string GetAudioDevicesReport() {
  return FormatAudioDevicesReport(AskAudioDevices());
}

std::string GetOsReport() {
  return FormatOsReport(ReadOsVersionFacts());
}

std::string GetMemoryReport() {
  return FormatMemoryReport(ReadMemoryFacts());
}

// Each call reads memory and version afresh and sends a request over the pipe; only the display's
// facts come from the caller.
Json::Value GetSystemInfoJson(const DisplayFacts& display) {
  return BuildSystemInfoJson(ReadMemoryFacts(), ReadOsVersionFacts(), display.monitors,
                             AskAudioDevices(), display.keyboardLayout);
}

Json::Value GetMemoryStatusJson() {
  return BuildMemoryStatusJson(ReadMemoryFacts());
}

std::string GetOsVersionText() {
  const std::optional<OsVersionFacts> os = ReadOsVersionFacts();
  if (!os) return "error";
  return std::to_string(os->major) + "." + std::to_string(os->minor) + "." +
         std::to_string(os->build);
}

int GetCpuUsagePercent(CpuTimes& previous) {
  uint64_t total = 0;
  uint64_t idle = 0;
  // A failed read leaves `previous` as it was, so the next successful call covers the whole time
  // since the last good one.
  if (!ReadSystemTimes(&total, &idle)) return -1;
  return CpuUsagePercentFrom(total, idle, previous);
}
