/*
 * Starts velnor-updater as a child, talks to it over its pipe and reads back the files it leaves.
 * One UpdaterPlaces value supplies both the child's environment and the paths that the helpers
 * read and write, so a test has to use the same value for both. The usual order is to write the
 * store and settings, call Start, then WaitReady, then Send or Exchange, and at last look at the
 * log or the stored key. Send and Exchange take no places and go by kUpdaterPipe alone.
 */
#include "support/updater-harness.h"

#include <sys/stat.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QCryptographicHash>
#include <QFile>

#include <json/writer.h>

#include "common/foundation/ipc-client.h"
#include "support/json.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace updatertest {

namespace fs = std::filesystem;

std::map<std::string, std::string> UpdaterPlaces::Environment() const {
  std::map<std::string, std::string> env{{"VELNOR_RUNTIME_DIR", runtime},
                                         {"VELNOR_SYSTEM_DATA_DIR", systemData},
                                         {"XDG_DATA_HOME", data},
                                         {"HOME", home}};
  // An empty path leaves the variable out instead of setting it to an empty string; Pipe() falls
  // back to the runtime folder in the same case.
  if (!systemRuntime.empty()) env["VELNOR_SYSTEM_RUNTIME_DIR"] = systemRuntime;
  return env;
}

UpdaterPlaces DefaultPlaces() {
  const testsupport::TestDirs& dirs = testsupport::Dirs();
  // The values go in by position, so they must follow the field order of UpdaterPlaces. All five
  // are strings, and a swapped pair would still compile.
  return {dirs.runtime, dirs.systemData, dirs.data, dirs.home, dirs.systemRuntime};
}

namespace {

std::string Styled(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  return Json::writeString(builder, value);
}

}  // namespace

// Lenient: the output of a peer that was refused is empty, and reads as null.
Json::Value Message(const std::string& text) {
  return testsupport::TryParse(text).value_or(Json::Value());
}

void WriteUpdaterKey(const UpdaterPlaces& places, const Json::Value& values) {
  fs::create_directories(places.systemData + "/Velnor");
  // Starts from an empty object, so the write replaces the whole store and drops other keys. The
  // registry path is one flat member name, backslashes included, not a nesting of objects.
  Json::Value store(Json::objectValue);
  store[kUpdaterKey] = values;
  testsupport::WriteFile(places.Registry(), Styled(store));
}

Json::Value ReadUpdaterKey(const UpdaterPlaces& places) {
  // Text that does not parse becomes a null value, and subscripting that yields null again, so a
  // broken store reads like an absent key.
  return Message(testsupport::ReadFile(places.Registry()))[kUpdaterKey];
}

void WriteSettings(const UpdaterPlaces& places, const Json::Value& settings) {
  fs::create_directories(places.data + "/Velnor");
  testsupport::WriteFile(places.Settings(), Styled(settings));
}

std::vector<std::string> LogFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  // With the error code passed in, a folder that does not exist yet gives an empty list instead of
  // an exception, which lets WaitForLog poll before the first log is created.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("VELNOR_UPDATER_", 0) == 0 && entry.path().extension() == ".log") {
      files.push_back(entry.path().string());
    }
  }
  // Directory order is unspecified. Sorting by path gives ReadLog a stable order, which is by age
  // as far as the names sort by time.
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadLog(const std::string& folder) {
  std::string all;
  for (const std::string& file : LogFiles(folder)) all += testsupport::ReadFile(file);
  return all;
}

bool WaitForLog(const std::string& folder, const std::string& text,
                std::chrono::milliseconds deadline) {
  // Each poll lists the folder and reads its logs anew, so a file created during the wait is seen
  // too. Text logged before the call also satisfies it.
  return testsupport::WaitFor([&] { return ReadLog(folder).find(text) != std::string::npos; },
                              deadline, std::chrono::milliseconds(20));
}

int CountOf(const std::string& text, const std::string& needle) {
  int count = 0;
  // The search resumes behind the whole match, so overlaps are not counted: "aa" in "aaaa" is
  // found at 0 and 2, giving 2. The needle must not be empty, or the position would not advance.
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

std::string Sha256Hex(const std::string& path) {
  QFile file(QString::fromStdString(path));
  // An empty result means the file could not be opened; an empty file still yields 64 digits.
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result().toHex().toStdString();
}

void CopyTestInstaller(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  fs::copy_file(testsupport::SourcePath("tests/support/record-installer.sh"), path, fs::copy_options::overwrite_existing);
  // Replaces the copied mode with 0744, so the owner can execute the script whatever mode the
  // source has.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

bool Updater::Start(const std::vector<std::string>& args, testsupport::SpawnOptions options) {
  // The places win over variables of the same name in the caller's options; other variables there
  // are kept.
  for (const auto& [key, value] : places_.Environment()) options.env[key] = value;
  options.env["VELNOR_TEST_INSTALLER_RECORD"] = InstallerRecord();
  // The log's echo on standard output would only crowd the test's own.
  if (options.stdoutPath.empty()) options.stdoutPath = places_.home + "/updater-stdout.txt";
  return process_.Start(testsupport::BinPath("velnor-updater"), args, options);
}

namespace {

// A socket at `path` that listens: the updater gives the file its owner and mode after binding
// and before listening, so a file that merely exists may not have them yet.
bool Listening(const std::string& path) {
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, references, protocol, flags, type, state, inode, name;
    fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> name;
    // Sockets accepted from the listener carry the same name, so the flag is needed to tell them
    // apart. The name is compared as text and must be spelled just as it was bound.
    if (name == path && flags == "00010000") return true;  // __SO_ACCEPTCON
  }
  return false;
}

}  // namespace

bool Updater::WaitReady() {
  // Only the socket table is polled, so an updater that exits early shows as false once kDeadline
  // has run out.
  return testsupport::WaitFor([&] { return Listening(places_.Pipe()); }, kDeadline,
                              std::chrono::milliseconds(10));
}

namespace {

// The messages the updater answers: a record and an install with their outcome, the question,
// and a stop that asks for it.
bool Answered(const Json::Value& message) {
  const std::string type = message.get("type", "").asString();
  // This list decides whether Exchange reads after a write. A type listed here without an answer
  // would leave it waiting, and an answered type left out would shift later answers by one.
  return type == "new_install_package" || type == "start_update_install" ||
         type == "is_update_needed" ||
         (type == "stop_service" && message.get("need_reply", false).asBool());
}

}  // namespace

bool Exchange(const std::vector<Json::Value>& messages, Json::Value* reply) {
  IPCClient client(false);
  if (!client.Connect(kUpdaterPipe, true)) return false;
  for (const Json::Value& message : messages) {
    if (!client.WriteJsonMessage(message)) return false;
    // Unanswered messages leave `reply` as it was: after an "is_update_needed" and a
    // "stop_service" without "need_reply", it still holds the answer to the first.
    if (Answered(message) && !client.ReadJsonMessage(reply)) return false;
  }
  return true;
}

bool Send(const Json::Value& message, Json::Value* reply) {
  return SendPipeRequest(kUpdaterPipe, message, reply, {.verbose = false}) ==
         PipeRequestStatus::kOk;
}

}  // namespace updatertest
