#include "support/gui-programs.h"

#include <csignal>
#include <cstdlib>
#include <sstream>

#include "support/json.h"
#include "support/screen-controls.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace std::chrono_literals;

namespace testsupport {

// A null `json` leaves the rule with a null body. Bad JSON is reported at the Parse call below,
// not at the test's line, because the location defaults to where Parse is called.
Json::Value ServerRule(const std::string& method, const std::string& target, int status,
                       const char* json) {
  return Rule(method, target, status, json ? Parse(json) : Json::Value());
}

// Appending turns a missing header into an array, which lets one header name carry two cookies.
// Calling this twice on the same rule adds both again.
void AddSessionCookies(Json::Value& rule) {
  rule["headers"]["Set-Cookie"].append("user-session=sessE2E0123456789; Path=/");
  rule["headers"]["Set-Cookie"].append("XSRF-TOKEN=xsrfE2E0123456789; Path=/");
}

void GuiProgramsTest::SetUp() {
  ASSERT_TRUE(display_.Start(DisplayOptions()));
  record_ = Dirs().root + "/core-commands.jsonl";
}

// Stopping here also comes before the members are destroyed, which happens in reverse order and
// would take the scheme's portal and bus away before the core.
void GuiProgramsTest::TearDown() {
  // The core stand-in ends the velnor-gui it started as the real core does: it frees its lock.
  core_.Stop();
}

// The order matters: the core's arguments and the interface's environment both contain the address
// of the server, which has to be serving first.
void GuiProgramsTest::Start(const Json::Value& rules) {
  ASSERT_TRUE(server_.Start(rules));
  // An ASSERT in an override returns from the override alone; this wrapper makes its failure end
  // Start too.
  ASSERT_NO_FATAL_FAILURE(BeforeCore());
  // The inner quotes belong to the argument, so the setting's value arrives as a quoted string.
  std::vector<std::string> coreArgs = {"--record", record_, "--record-secrets", "--config-set",
                                       "server/url=\"" + server_.BaseUrl() + "/eventbus\""};
  coreArgs.insert(coreArgs.end(), coreArgs_.begin(), coreArgs_.end());
  // The core starts velnor-gui ("--init"), as on a user's machine; the interface inherits the
  // display and what the test adds to the environment.
  SpawnOptions options = display_.ChildOptions();
  options.env["VELNOR_EXTRA_CA_CERTS"] = server_.Certificate().certificate;
  // The built-in models address names a host on the internet: a download asked before a test's
  // own address arrives would wait on a name server, and hold back the next one, for as long as
  // the machine's resolver takes. The server stand-in answers at once.
  options.env["VELNOR_MODELS_BASE_URL"] = server_.BaseUrl() + "/models/built-in/";
  // Set after the defaults above, so a test can replace them, the models address for instance. The
  // avatar address comes later still and wins over guiEnv_.
  for (const auto& [name, value] : guiEnv_) options.env[name] = value;
  if (avatarsFromServer_) options.env["VELNOR_AVATAR_BASE_URL"] = server_.BaseUrl();
  ASSERT_TRUE(core_.Start(coreArgs, options));
}

pid_t GuiProgramsTest::GuiPid() const {
  const Json::Value status = CoreControl(R"({"type":"status"})");
  return status["gui_running"].asBool() ? status["gui_pid"].asInt() : 0;
}

// Polls the record and gives nullopt when the deadline passes first. After a restart, one exit and
// two readies mean the second run still lives, so it waits; at two exits it returns the second
// code. A run that ended before it was ready makes the exits outnumber the readies, hence >= and
// not equality.
std::optional<int> GuiProgramsTest::WaitGuiExit(std::chrono::milliseconds deadline) const {
  std::optional<int> code;
  WaitFor(
      [&] {
        // The last start's exit: as many exits as starts that became ready.
        const std::vector<Json::Value> exits = CoreRecordLines("gui_exited", record_);
        // Read after the exits: a start recorded between the two reads can only raise this count
        // and cause another round.
        const size_t readies = CoreRecordLines("gui_ready", record_).size();
        if (!exits.empty() && exits.size() >= readies) code = exits.back()["exit_code"].asInt();
        return code.has_value();
      },
      deadline, 100ms);
  return code;
}

void GuiProgramsTest::RestartGui() {
  const pid_t pid = GuiPid();
  // Checked before the signal, since kill with pid 0 would reach the test's own process group.
  ASSERT_GT(pid, 0) << "the core runs no velnor-gui";
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  // The old process has to be gone before the core is asked for a new one.
  ASSERT_TRUE(WaitGuiExit(30s).has_value()) << "velnor-gui did not end";
  ASSERT_EQ(CoreControl(R"({"type":"start_gui"})")["status"].asString(), "ok");
}

// Prepares the scripts, starts everything, then signs in. Each step waits for evidence of the one
// before: keys sent before the page exists or before the window has the keyboard would go
// elsewhere.
void GuiProgramsTest::StartSignedInDemo(const Json::Value& moreRules,
                                        const std::string& moreScript,
                                        const Json::Value& firstRules) {
  const std::string tools = SourcePath("tools");
  std::string script = tools + "/core-standin/demo-script.jsonl";
  if (!moreScript.empty()) {
    const std::string demo = ReadFile(script);
    script = Dirs().root + "/core-script.jsonl";
    // A JSON-lines file needs one value per line: without the added line end, the demo's last line
    // and the first extra one would join into one unreadable line.
    WriteFile(script, demo + (demo.ends_with('\n') ? "" : "\n") + moreScript);
  }
  coreArgs_.insert(coreArgs_.end(), {"--script", script});
  Json::Value rules = firstRules;
  const Json::Value demo = Parse(ReadFile(tools + "/server-standin/demo-script.json"))["rules"];
  for (const Json::Value& rule : demo) rules.append(rule);
  for (const Json::Value& rule : moreRules) rules.append(rule);
  Start(rules);
  ASSERT_TRUE(WaitForLog("SignInWidget: initialization of signin widget"));
  ASSERT_TRUE(ActivateMainWindow());
  ASSERT_TRUE(FillTwoFieldsAndSend("demo@velnor.example", "demo-password"));
  // The log text is compared whole, so the address and the name have to be those the demo rules
  // answer with.
  ASSERT_TRUE(WaitForLog(
      "StatusProfileWidget: user data receive, email is demo@velnor.example username is Demo"));
}

bool GuiProgramsTest::HasLog(const std::string& text) const {
  return CountLog(text) > 0;
}

// Reads the whole log again on each call and compares complete messages, not parts. A last line
// still being written is left out and counted by a later call.
size_t GuiProgramsTest::CountLog(const std::string& text) const {
  size_t count = 0;
  for (const Json::Value& line : ReadJsonLines(Dirs().runtime + "/velnor-core.log")) {
    count += line["msg"].asString() == text;
  }
  return count;
}

// A line written before the call satisfies this at once. To wait for a repetition, note CountLog
// first and wait for a higher number.
bool GuiProgramsTest::WaitForLog(const std::string& text) const {
  return WaitFor([&] { return HasLog(text); }, 60s, 50ms);
}

std::vector<Json::Value> GuiProgramsTest::Commands(const std::string& type) const {
  return CoreCommands(type, record_);
}

// `count` is the total since the record began: with two such commands already there, waiting for
// one more means passing 3.
bool GuiProgramsTest::WaitForCommand(const std::string& type, size_t count) const {
  return WaitFor([&] { return Commands(type).size() >= count; }, 60s, 50ms);
}

std::vector<Json::Value> GuiProgramsTest::BodiesTo(const std::string& target) const {
  std::vector<Json::Value> bodies;
  for (const Json::Value& request : server_.Requests()) {
    if (request["target"].asString() != target) continue;
    // A body that is not JSON stays in the list as null, so the position in the result still
    // matches the order of the requests.
    bodies.push_back(TryParse(request["body"].asString()).value_or(Json::Value(Json::nullValue)));
  }
  return bodies;
}

// The arguments pass through a shell, so the caller quotes whatever the shell would interpret.
bool GuiProgramsTest::Xdo(const std::string& arguments) const {
  return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
}

// The text goes through a file, so quotes, spaces or dollar signs in it never meet the shell.
bool GuiProgramsTest::Type(const std::string& text) const {
  const std::string file = Dirs().root + "/typed.txt";
  WriteFile(file, text);
  return Xdo("type --delay 10 --file '" + file + "'");
}

bool GuiProgramsTest::FillTwoFieldsAndSend(const std::string& first,
                                           const std::string& second) const {
  return Type(first) && Xdo("key Tab") && Type(second) && Xdo("key Return");
}

bool GuiProgramsTest::WaitForAStatusPing() const {
  return WaitFor(
      [&] {
        int polls = 0;
        for (const Json::Value& request : server_.Requests()) {
          polls += request["target"].asString() == "/app/status";
        }
        // Counted over all requests so far, so a call made after two pings returns at once.
        return polls >= 2;
      },
      30s, 100ms);
}

bool GuiProgramsTest::CloseTheRefusal() const {
  std::string box;
  if (!WaitFor(
          [&] {
            // The pattern has to match the whole title, hence the ".*" at both ends.
            const std::vector<std::string> ids =
                display_.VisibleWindows(".*Authentication failed.*");
            if (!ids.empty()) box = ids.front();
            return !box.empty();
          },
          30s, 100ms)) {
    ADD_FAILURE() << "no \"Authentication failed\" box";
    return false;
  }
  // One Return, once the box has the keyboard. Another one, sent while a slow box is still
  // closing, reaches the page, whose password the refusal emptied: "Please enter your password."
  // comes up and takes what is typed next.
  if (!display_.WaitInputFocus(box)) {
    ADD_FAILURE() << "the refusal's box never had the keyboard: " << display_.FocusFacts();
    return false;
  }
  if (!Xdo("key Return") ||
      !WaitFor([&] { return display_.VisibleWindows(".*Authentication failed.*").empty(); }, 30s,
               100ms)) {
    ADD_FAILURE() << "the refusal's box stayed after Return: " << display_.FocusFacts();
    return false;
  }
  return true;
}

bool GuiProgramsTest::ActivateMainWindow() const {
  // Active for the window manager is not yet the keyboard's focus, which a box of the window's
  // own may also hold.
  std::string id;
  if (!WaitFor(
          [&] {
            // Looked up anew each round, as the window may not be there yet.
            id = MainWindowId();
            return !id.empty() && Xdo("windowactivate --sync " + id);
          },
          30s, 200ms) ||
      !display_.WaitInputFocus(id)) {
    ADD_FAILURE() << "the main window " << id
                  << " never had the keyboard: " << display_.FocusFacts();
    return false;
  }
  return true;
}

}  // namespace testsupport

namespace testsupport {

// The anchors keep out windows that merely contain the word. Of several ids the first line is
// taken; no output gives an empty id.
std::string GuiProgramsTest::MainWindowId() const {
  const std::string ids = display_.Run("xdotool search --onlyvisible --name ^Velnor$");
  return ids.substr(0, ids.find('\n'));
}

QImage GuiProgramsTest::Screen() const {
  const std::string file = Dirs().root + "/screen.png";
  if (display_.Status("import -window root " + file) != 0) return {};
  return QImage(QString::fromStdString(file));
}

// `before` has to be taken before the action that changes the screen. With A as `before` and
// pictures A, B, C, C, it returns at the second C: A is unchanged, and B and C each differ from
// the one before. Only `area` is compared, but the whole screen is returned.
QImage GuiProgramsTest::WaitScreenSettled(const QImage& before, const QRect& area) const {
  QImage last;
  QImage now;
  const bool settled = WaitFor(
      [&] {
        last = now;
        now = Screen();
        return !now.isNull() && !last.isNull() && now.copy(area) != before.copy(area) &&
               now.copy(area) == last.copy(area);
      },
      std::chrono::seconds(30), std::chrono::milliseconds(300));
  return settled ? now : QImage();
}

QRect GuiProgramsTest::WaitHubChat(const std::string& hub, QImage* shown) const {
  QRect last;
  QImage lastPicture;
  QRect chat;
  const bool settled = WaitFor(
      [&] {
        const QRect area = Geometry(hub);
        // Listed before the picture is taken: a window shown in between is listed next time.
        const std::vector<QRect> covered = display_.WindowsAbove(hub);
        const QImage now = Screen();
        if (now.isNull()) return false;
        const QRect found = HubChatColumn(now, area, covered);
        // The first round has no earlier picture and so can only seed the comparison; a failed
        // picture leaves the last good one in place.
        const bool same = found == last && !lastPicture.isNull() &&
                          now.copy(found) == lastPicture.copy(found);
        last = found;
        lastPicture = now;
        // For a hub 1000 px wide the column is accepted from 260 to 759 px. A column not found has
        // no width and fails here too. `shown` is written only on success.
        if (!same || found.width() < 260 || found.width() >= area.width() / 2 + 260) return false;
        chat = found;
        *shown = now;
        return true;
      },
      std::chrono::seconds(30), std::chrono::milliseconds(300));
  return settled ? chat : QRect();
}

// The inner sh is needed because Run's DISPLAY prefix covers just the first command of a pipeline.
// The backslashes keep $4 and $2 for awk, as the program stands in double quotes. When xwininfo
// prints nothing, the numbers stay 0 and the rectangle is empty.
QRect GuiProgramsTest::Geometry(const std::string& id) const {
  std::istringstream values(
      display_.Run("sh -c 'xwininfo -id " + id +
                   " | awk \"/Absolute upper-left X/ {x=\\$4} "
                   "/Absolute upper-left Y/ {y=\\$4} /Width:/ {w=\\$2} /Height:/ {h=\\$2} "
                   "END {print x, y, w, h}\"'"));
  int x = 0, y = 0, width = 0, height = 0;
  values >> x >> y >> width >> height;
  return QRect(x, y, width, height);
}

std::vector<std::pair<QRect, std::string>> GuiProgramsTest::GuiWindowsOfSize(
    const QSize& size) const {
  std::vector<std::pair<QRect, std::string>> windows;
  std::istringstream lines(display_.Run("wmctrl -lGp"));
  std::string id, desktop, rest;
  long pid;
  int x, y, w, h;
  while (lines >> id >> desktop >> pid >> x >> y >> w >> h) {
    // Takes the host and title off the line, so a title with spaces cannot be read as the next
    // window's columns.
    std::getline(lines, rest);
    if (pid == GuiPid() && w == size.width() && h == size.height())
      windows.push_back({QRect(x, y, w, h), id});
  }
  return windows;
}

// Each shot overwrites the same file, so measure a picture before taking the next.
std::string GuiProgramsTest::ShootMainWindow() const {
  const std::string id = MainWindowId();
  const std::string picture = Dirs().root + "/main-window.png";
  if (id.empty() || display_.Status("import -window " + id + " " + picture) != 0) return {};
  return picture;
}

// Call before Start, which copies guiEnv_ to the interface. The bus starts first because the
// portal serves on it; 1 and 2 are the settings portal's values for dark and light.
bool GuiProgramsTest::PreferScheme(const char* portalRole, bool dark) {
  if (!schemeBus_.Start() || !schemePortal_.Start(portalRole, schemeBus_, dark ? 1 : 2))
    return false;
  for (const auto& [name, value] : schemeBus_.Env()) guiEnv_[name] = value;
  return true;
}

// With "north" and 10 it crops the top tenth over the full width; a strip of one flat colour gives
// 1. No picture gives -1, and a convert that prints nothing gives 0.
int GuiProgramsTest::Colours(const std::string& picture, const char* gravity, int percent) const {
  if (picture.empty()) return -1;
  return std::atoi(display_
                       .Run("convert " + picture + " -gravity " + gravity + " -crop 100%x" +
                            std::to_string(percent) + "%+0+0 +repage -format %k info:")
                       .c_str());
}

}  // namespace testsupport
