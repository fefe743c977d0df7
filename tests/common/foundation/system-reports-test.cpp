#include "common/foundation/system-reports.h"

#include <gtest/gtest.h>
#include <json/writer.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "common/foundation/pipe-names.h"
#include "support/json.h"
#include "support/recording-pipe.h"

namespace {

using testsupport::Parse;

// Plays velnor-core on the Service pipe: answers "get_audio_devices_sync" with a fixed reply.
class AudioDevicesCore : public testsupport::RecordingPipe {
 public:
  // The reply is set before Serve, so that the first request already finds it.
  explicit AudioDevicesCore(const std::string& reply) : RecordingPipe(kServicePipe) {
    SetDefaultReply(testsupport::PipeReply::Json(Parse(reply)));
    Serve();
  }
  // Lets a test prove that a report asked for the devices, and how often.
  std::size_t Asked() const { return CountOf(Parse(R"({"type":"get_audio_devices_sync"})")); }
};

// The same reply is formatted directly in one test and sent over the pipe in others, so both
// routes can be held to the same text.
constexpr char kTwoInputsOneOutput[] =
    R"({"status":"ok","input":[{"guid":"{m1}","name":"Mic A"},{"guid":"{m2}","name":"Mic B"}],
        "output":[{"guid":"{s1}","name":"Speakers"}]})";

TEST(SystemReportsTest, AudioDevicesReportLayout) {
  // An empty array is a valid answer and prints "none". An empty report stands for an unusable
  // reply: a status other than "ok", a missing input or output, one that is not an array, or a
  // reply that is no object.
  const struct {
    const char* reply;
    const char* report;
  } cases[] = {
      {kTwoInputsOneOutput,
       "Audio Devices\nInput: Mic A({m1}), Mic B({m2})\nOutput: Speakers({s1})\n"},
      {R"({"status":"ok","input":[],"output":[{"guid":"g","name":"Out"}]})",
       "Audio Devices\nInput: none\nOutput: Out(g)\n"},
      {R"({"input":[],"output":[]})", ""},  // a missing status counts as an error
      {R"({"status":"error","input":[],"output":[]})", ""},
      {R"({"status":"ok","input":[]})", ""},
      {R"({"status":"ok","output":[]})", ""},
      {R"({"status":"ok","input":{},"output":[]})", ""},
      {R"([1,2])", ""},
      {"null", ""},
      // Devices without both members as strings are left out with their separators; the line
      // still ends.
      {R"({"status":"ok","input":[{"guid":"a","name":"A"},{"name":"no guid"},7,
          {"guid":1,"name":"B"}],"output":[{"guid":"b"},{"guid":"c","name":"C"}]})",
       "Audio Devices\nInput: A(a)\nOutput: C(c)\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatAudioDevicesReport(Parse(c.reply)), c.report) << c.reply;
  }
}

TEST(SystemReportsTest, AudioDevicesComeFromTheCoreOverTheServicePipe) {
  // Must be alive before the report is requested, as it serves the pipe the request goes to.
  AudioDevicesCore core(kTwoInputsOneOutput);
  EXPECT_EQ(GetAudioDevicesReport(),
            "Audio Devices\nInput: Mic A({m1}), Mic B({m2})\nOutput: Speakers({s1})\n");
  EXPECT_EQ(core.Asked(), 1u);
}

TEST(SystemReportsTest, MonitorsReportLayout) {
  // The totals describe both screens together: the left one starts at -1920, and two widths of
  // 1920 make 3840.
  MonitorFacts monitors;
  monitors.count = 2;
  monitors.left = -1920;
  monitors.top = 0;
  monitors.width = 3840;
  monitors.height = 1080;
  // After the flags come attached and settingsRead, then the position and the size. State flags 5
  // in the expected text are the attached bit, 1, plus the primary bit, 4.
  DisplayDeviceFacts primary{"DP-1", "DP-1", kDisplayAttachedToDesktop | kDisplayPrimaryDevice,
                             true,   true,   0,
                             0,      1920,   1080};
  DisplayDeviceFacts left{"HDMI-1", "",  kDisplayAttachedToDesktop, true, true, -1920, 0,
                          1920,     1080};
  // Neither attached nor with settings read, so it is listed by its name line alone, without
  // position or size.
  DisplayDeviceFacts detached{"VGA-1", "", 0, false, false, 0, 0, 0, 0};
  // Attached, but its settings could not be read, which the text report shows as an error line.
  DisplayDeviceFacts unread{"DP-2", "", kDisplayAttachedToDesktop, true, false, 0, 0, 0, 0};
  // One attached device more than the count allows; its odd figures would stand out if it were
  // printed.
  DisplayDeviceFacts beyond{"DP-3", "", kDisplayAttachedToDesktop, true, true, 5, 5, 5, 5};
  monitors.devices = {detached, primary, left, beyond};
  // The count limits attached devices only. The detached one is listed without using it up, DP-1
  // and HDMI-1 fill the two places, and DP-3 is left out. The line breaks are part of the layout:
  // the primary device's settings start on a new line under their own heading, while the others
  // follow the flags directly.
  EXPECT_EQ(GetMonitorsReport(monitors),
            "Monitor : count(2) Left(-1920) Top(0) Width(3840) Height(1080) \n"
            "Monitor: DeviceName(VGA-1) DeviceString() StateFlags(0)"
            "Monitor: DeviceName(DP-1) DeviceString(DP-1) StateFlags(5)"
            "\nPrimary monitor: dmPosition.x(0) dmPosition.y(0) dmPelsWidth(1920) "
            "dmPelsHeight(1080)"
            "Monitor: DeviceName(HDMI-1) DeviceString() StateFlags(1)"
            "dmPosition.x(-1920) dmPosition.y(0) dmPelsWidth(1920) dmPelsHeight(1080)");

  // With a count of 1 the unread device takes the only place, so the text ends with its error and
  // DP-3 does not appear.
  monitors.count = 1;
  monitors.devices = {unread, beyond};
  EXPECT_EQ(GetMonitorsReport(monitors),
            "Monitor : count(1) Left(-1920) Top(0) Width(3840) Height(1080) \n"
            "Monitor: DeviceName(DP-2) DeviceString() StateFlags(1)"
            "\nError EnumDisplaySettingsEx\n");

  monitors.count = 2;
  monitors.devices = {detached, primary, left};
  // Absent memory and system facts and a null audio reply must not keep the monitor part from
  // being built; the missing parts carry an error member instead.
  const Json::Value info =
      BuildSystemInfoJson(std::nullopt, std::nullopt, monitors, Json::Value(), "us");
  const Json::Value& devices = info["monitor"]["devices"];
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_FALSE(devices[0]["is_primary"].asBool());
  // A device without settings leaves the position out, so a reader must test for the member and
  // not expect zeros.
  EXPECT_FALSE(devices[0].isMember("dm_position"));
  EXPECT_TRUE(devices[1]["is_primary"].asBool());
  EXPECT_EQ(devices[1]["flags"].asInt64(), 5);
  EXPECT_FALSE(devices[2]["is_primary"].asBool());
  EXPECT_EQ(devices[2]["dm_position"]["x"].asInt(), -1920);
  EXPECT_EQ(devices[2]["dm_pels"]["width"].asUInt(), 1920u);
  EXPECT_EQ(info["ram"], Parse(R"({"error":"unknown error"})"));
  EXPECT_EQ(info["os"], Parse(R"({"error":"unknown error"})"));
}

TEST(SystemReportsTest, FixedTextsOfFailures) {
  EXPECT_EQ(FormatOsReport(std::nullopt), "Linux\nError GetOS\n");
  EXPECT_EQ(FormatMemoryReport(std::nullopt), "Error TotalRam\n");
  EXPECT_EQ(BuildMemoryStatusJson(std::nullopt), Parse(R"({"status":"error"})"));

  // Only the version is set. The service pack, suite, product type and platform in the expected
  // text come from the defaults of the struct, where the product type is 1 and the rest are 0.
  OsVersionFacts os;
  os.major = 6;
  os.minor = 1;
  os.build = 55;
  EXPECT_EQ(FormatOsReport(os),
            "Linux\nOS Version: 6.1.55\nOS Service pack: 0.0\n"
            "OS other: Suite(0) ProductType(1) PlatformId(0)");

  MemoryFacts memory;
  memory.loadPercent = 42;
  // Sizes are given in bytes and reported in KB, so 8 * 1024 * 1024 becomes 8192.
  memory.totalPhysical = 8 * 1024 * 1024;
  memory.availablePhysical = 3 * 1024 * 1024 + 1023;  // shifted, not rounded
  memory.totalPageFile = 2048;
  memory.availablePageFile = 1024;
  // Needs 64 bits: 2^47 bytes are 137438953472 KB, and the 4096 bytes less that are free take off
  // 4 KB.
  memory.totalVirtual = 1ULL << 47;
  memory.availableVirtual = (1ULL << 47) - 4096;
  EXPECT_EQ(FormatMemoryReport(memory),
            "Percent of memory in use: 42\n"
            "Physical memory: Total(8192KB) Free(3072KB)\n"
            "Paging file: Total(2KB) Free(1KB)\n"
            "Virtual memory: Total(137438953472KB) Free(137438953468KB)\n"
            "Extended memory: Free(0KB)");
  const Json::Value status = BuildMemoryStatusJson(memory);
  EXPECT_EQ(status.size(), 3u);
  EXPECT_EQ(status["status"].asString(), "ok");
  EXPECT_EQ(status["mem_total_kb"].asUInt64(), 8192u);
  // The subtraction comes before the shift. 8388608 - 3146751 is 5241857 bytes, which gives 5119
  // KB; subtracting the two shifted figures, 8192 - 3072, would give 5120.
  EXPECT_EQ(status["mem_used_kb"].asUInt64(), 5119u);  // the difference shifted, not rounded
}

// Every member the rating report carries, with its JSON type.
void ExpectSystemInfoShape(const Json::Value& info) {
  // Pairs a dotted path with the JsonCpp type test its value must pass. A new member of the report
  // needs a row here to be covered.
  const struct {
    const char* path;
    bool (Json::Value::*is)() const;
  } members[] = {
      {"project_version.vn_version", &Json::Value::isString},
      {"project_version.vn_arch", &Json::Value::isString},
      {"cpu.processor_type", &Json::Value::isString},
      {"cpu.num_cores", &Json::Value::isUInt},
      {"ram.percent_in_use", &Json::Value::isUInt},
      {"ram.physical_memory.total", &Json::Value::isUInt64},
      {"ram.physical_memory.free", &Json::Value::isUInt64},
      {"ram.paging_file.total", &Json::Value::isUInt64},
      {"ram.paging_file.free", &Json::Value::isUInt64},
      {"ram.virtual_memory.total", &Json::Value::isUInt64},
      {"ram.virtual_memory.free", &Json::Value::isUInt64},
      {"ram.extended_memory.free", &Json::Value::isUInt64},
      {"ram.unit", &Json::Value::isString},
      {"os.name", &Json::Value::isString},
      {"os.version.major", &Json::Value::isUInt},
      {"os.version.minor", &Json::Value::isUInt},
      {"os.version.build_number", &Json::Value::isUInt},
      {"os.service_pack.major", &Json::Value::isUInt},
      {"os.service_pack.minor", &Json::Value::isUInt},
      {"os.other.suite", &Json::Value::isInt},
      {"os.other.product_type", &Json::Value::isInt},
      {"os.other.platform_id", &Json::Value::isUInt},
      {"monitor.count", &Json::Value::isInt},
      {"monitor.left", &Json::Value::isInt},
      {"monitor.top", &Json::Value::isInt},
      {"monitor.width", &Json::Value::isInt},
      {"monitor.height", &Json::Value::isInt},
      {"monitor.devices", &Json::Value::isArray},
      {"audio_devices.input", &Json::Value::isArray},
      {"audio_devices.output", &Json::Value::isArray},
      {"keyboard.layout", &Json::Value::isString},
  };
  for (const auto& member : members) {
    const Json::Value* value = &info;
    // Splits the path at its dots and goes down one object per key: "ram.physical_memory.total"
    // takes three steps.
    std::istringstream path(member.path);
    for (std::string key; std::getline(path, key, '.');) {
      // Checked before the lookup so that a missing member is reported with its full path. A
      // failure here returns from this helper only; the calling test goes on.
      ASSERT_TRUE(value->isObject() && value->isMember(key)) << member.path;
      value = &(*value)[key];
    }
    // Calls the type test through its member pointer, on the value the path led to.
    EXPECT_TRUE(((*value).*member.is)()) << member.path << " = " << value->toStyledString();
  }
  EXPECT_EQ(info["ram"]["unit"].asString(), "KB");
  EXPECT_EQ(info["os"]["name"].asString(), "Linux");
  // Tied to the project's version, so this literal has to change together with it.
  EXPECT_EQ(info["project_version"]["vn_version"].asString(), "3.7.2");
  // Live figures cannot be pinned, so only relations that hold on any machine are checked: free is
  // at most total, and a percentage is at most 100.
  EXPECT_LE(info["ram"]["physical_memory"]["free"].asUInt64(),
            info["ram"]["physical_memory"]["total"].asUInt64());
  EXPECT_GT(info["ram"]["physical_memory"]["total"].asUInt64(), 0u);
  EXPECT_LE(info["ram"]["percent_in_use"].asUInt(), 100u);
  EXPECT_EQ(info["cpu"]["num_cores"].asUInt(), std::thread::hardware_concurrency());
}

TEST(SystemReportsTest, SystemInfoOfThisMachineParsesAndCarriesEveryMember) {
  AudioDevicesCore core(kTwoInputsOneOutput);
  // The display's facts come in as they were read, untouched.
  DisplayFacts display;
  // Position and device string keep their defaults; the report must still carry every monitor
  // member.
  DisplayDeviceFacts monitor;
  monitor.name = "DP-1";
  monitor.attached = true;
  monitor.settingsRead = true;
  monitor.stateFlags = kDisplayAttachedToDesktop | kDisplayPrimaryDevice;
  monitor.width = 2560;
  monitor.height = 1440;
  display.monitors.count = 1;
  display.monitors.width = 2560;
  display.monitors.height = 1440;
  display.monitors.devices = {monitor};
  display.keyboardLayout = "de";
  const Json::Value info = GetSystemInfoJson(display);
  // It travels as text: it must come back the same.
  Json::StreamWriterBuilder writer;
  // An empty indentation writes the document on one line.
  writer["indentation"] = "";
  const std::string text = Json::writeString(writer, info);
  const Json::Value parsed = Parse(text);
  // Texts are compared, not values: JsonCpp treats a signed and an unsigned number as different,
  // and parsing may turn an unsigned one into a signed one.
  EXPECT_EQ(Json::writeString(writer, parsed), text);
  // Checks the parsed copy, so the types are those a receiver of the text would see.
  ExpectSystemInfoShape(parsed);
  EXPECT_EQ(info["audio_devices"]["input"].size(), 2u);
  EXPECT_EQ(info["audio_devices"]["output"][0]["name"].asString(), "Speakers");
  EXPECT_FALSE(info["audio_devices"].isMember("error"));
  EXPECT_FALSE(info["ram"].isMember("error"));
  EXPECT_FALSE(info["os"].isMember("error"));
  // Building the whole report costs a single request to the core.
  EXPECT_EQ(core.Asked(), 1u);
  EXPECT_EQ(info["monitor"]["count"].asInt(), 1);
  EXPECT_EQ(info["monitor"]["width"].asInt(), 2560);
  EXPECT_EQ(info["monitor"]["devices"][0]["name"].asString(), "DP-1");
  EXPECT_TRUE(info["monitor"]["devices"][0]["is_primary"].asBool());
  EXPECT_EQ(info["keyboard"]["layout"].asString(), "de");
}

// A program without a display reports no monitors and an unknown layout.
TEST(SystemReportsTest, WithoutDisplayFactsThereAreNoMonitors) {
  const DisplayFacts none;
  EXPECT_EQ(GetMonitorsReport(none.monitors),
            "Monitor : count(0) Left(0) Top(0) Width(0) Height(0) \n");
  const Json::Value info =
      BuildSystemInfoJson(std::nullopt, std::nullopt, none.monitors, Json::Value(),
                          none.keyboardLayout);
  // Defaults give a count of zero and an empty array, not a missing or null member, and the layout
  // reads "error".
  EXPECT_EQ(info["monitor"]["count"].asInt(), 0);
  EXPECT_EQ(info["monitor"]["devices"], Json::Value(Json::arrayValue));
  EXPECT_EQ(info["keyboard"]["layout"].asString(), "error");
}

TEST(SystemReportsTest, AudioErrorsInSystemInfo) {
  // A missing array outranks the status: with no output the error is "input or output missing" for
  // "ok" and "error" alike, and the input that did arrive is kept. "unknown error" is for a bad
  // status with both arrays present. A null error here means that the member must be absent.
  const struct {
    const char* reply;
    const char* error;
    unsigned inputs;
  } cases[] = {
      {R"({"status":"error","input":[],"output":[]})", "unknown error", 0},
      {R"({"status":"ok","input":[{"guid":"g","name":"n"}]})", "input or output missing", 1},
      {R"({"status":"error","input":[{"guid":"g","name":"n"}]})", "input or output missing", 1},
      {R"({"status":"ok","input":[],"output":[]})", nullptr, 0},
  };
  for (const auto& c : cases) {
    const Json::Value info =
        BuildSystemInfoJson(std::nullopt, std::nullopt, MonitorFacts{}, Parse(c.reply), "us");
    const Json::Value& audio = info["audio_devices"];
    // Both members are arrays even when the reply lacked one, so readers can iterate without
    // checking.
    EXPECT_TRUE(audio["input"].isArray()) << c.reply;
    EXPECT_TRUE(audio["output"].isArray()) << c.reply;
    EXPECT_EQ(audio["input"].size(), c.inputs) << c.reply;
    if (c.error) {
      EXPECT_EQ(audio["error"].asString(), c.error) << c.reply;
    } else {
      EXPECT_FALSE(audio.isMember("error")) << c.reply;
    }
  }
}

// The request is retried for 5 s before it gives up.
TEST(SystemReportsTest, WithoutTheCoreTheAudioPartIsMissing) {
  // No server is set up in this test, so the request gets no reply. The result reads like a reply
  // with missing arrays, and the rest of the report is still built.
  const Json::Value info = GetSystemInfoJson(DisplayFacts{});
  EXPECT_EQ(info["audio_devices"]["error"].asString(), "input or output missing");
  EXPECT_EQ(info["audio_devices"]["input"], Json::Value(Json::arrayValue));
}

TEST(SystemReportsTest, TextReportsOfThisMachineCarryTheirLabels) {
  // regex_match has to cover the whole text, so an extra line or a trailing line break would fail
  // too. The product type is limited to 1 or 3.
  EXPECT_TRUE(std::regex_match(GetOsReport(),
                               std::regex("Linux\nOS Version: \\d+\\.\\d+\\.\\d+\n"
                                          "OS Service pack: \\d+\\.\\d+\n"
                                          "OS other: Suite\\(-?\\d+\\) ProductType\\([13]\\) "
                                          "PlatformId\\(\\d+\\)")))
      << GetOsReport();
  EXPECT_TRUE(std::regex_match(GetMemoryReport(),
                               std::regex("Percent of memory in use: \\d+\n"
                                          "Physical memory: Total\\(\\d+KB\\) Free\\(\\d+KB\\)\n"
                                          "Paging file: Total\\(\\d+KB\\) Free\\(\\d+KB\\)\n"
                                          "Virtual memory: Total\\(\\d+KB\\) Free\\(\\d+KB\\)\n"
                                          "Extended memory: Free\\(\\d+KB\\)")))
      << GetMemoryReport();
  EXPECT_TRUE(std::regex_match(GetOsVersionText(), std::regex("\\d+\\.\\d+\\.\\d+")));
  EXPECT_EQ(GetProcessorCountText(), std::to_string(std::thread::hardware_concurrency()));
  const Json::Value memory = GetMemoryStatusJson();
  EXPECT_EQ(memory["status"].asString(), "ok");
  EXPECT_GT(memory["mem_total_kb"].asUInt64(), 0u);
  // Used memory comes from total minus free, so a figure above the total would point to an
  // unsigned wrap.
  EXPECT_LE(memory["mem_used_kb"].asUInt64(), memory["mem_total_kb"].asUInt64());
}

TEST(SystemReportsTest, MachineNames) {
  const auto [haveHost, host] = GetHostName();
  ASSERT_TRUE(haveHost);
  char expected[1024] = {};
  // One byte less than the zeroed buffer is offered, so the name stays terminated even if it is
  // cut off.
  gethostname(expected, sizeof(expected) - 1);
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test: the reported name may continue after the plain host name.
  EXPECT_EQ(host.rfind(expected, 0), 0u) << host;

  const auto [haveIdentity, identity] = GetMachineIdentityText();
  ASSERT_TRUE(haveIdentity);
  // Three fields separated by bars: groups of twelve hex digits joined by hyphens, possibly none,
  // then a text that must not be empty, then the version with its build number in parentheses.
  EXPECT_TRUE(std::regex_match(
      identity,
      std::regex("([0-9a-f]{12}(-[0-9a-f]{12})*)?\\|[^|]+\\|winv \\d+\\.\\d+ \\(\\d+\\)")))
      << identity;

  std::string release = "unchanged";
  const auto [ok, isServer] = GetWindowsReleaseName(release);
  // Whether this is a server depends on the machine, so only the success of the call is checked.
  EXPECT_TRUE(ok);
  (void)isServer;
  EXPECT_FALSE(release.empty());
}

TEST(SystemReportsTest, ProcessorLoadBetweenCalls) {
  // Holds the counters of the previous call and its result; each call measures from there, so the
  // order of the calls below matters.
  CpuTimes times;
  // Since the start: 1000 ticks, 250 of them idle.
  EXPECT_EQ(CpuUsagePercentFrom(1000, 250, times), 75);
  // No time passed: the previous figure again, not 100.
  EXPECT_EQ(CpuUsagePercentFrom(1000, 250, times), 75);
  // 100 ticks passed and 90 of them were idle, so 10 percent. The next call has no new idle ticks
  // and gives 100, the one after has only idle ticks and gives 0.
  EXPECT_EQ(CpuUsagePercentFrom(1100, 340, times), 10);
  EXPECT_EQ(CpuUsagePercentFrom(1200, 340, times), 100);
  EXPECT_EQ(CpuUsagePercentFrom(1300, 440, times), 0);
  // Truncated, not rounded: 1 - 2/3.
  EXPECT_EQ(CpuUsagePercentFrom(1303, 442, times), 33);
  // Counters that went back say nothing new.
  EXPECT_EQ(CpuUsagePercentFrom(10, 5, times), 33);
  // The smaller counters were not stored either, so the next measurement would still start from
  // 1303.
  EXPECT_EQ(times.total, 1303u);

  CpuTimes fresh;
  // No ticks and no previous figure: the result is 0, without a division by zero.
  EXPECT_EQ(CpuUsagePercentFrom(0, 0, fresh), 0);

  CpuTimes real;
  // Starting from empty counters, the first real reading covers all the time counted so far, so it
  // needs no pause before it.
  const int first = GetCpuUsagePercent(real);
  EXPECT_GE(first, 0);
  EXPECT_LE(first, 100);
  EXPECT_GT(real.total, 0u);
}

}  // namespace
