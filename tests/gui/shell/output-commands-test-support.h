#pragma once

// Test support for the output controller's commands: the commands' failure lines, and velnor-core's
// Service pipe played by the test, which takes one connection at a time in the order the
// connections were made, so the order of the commands it records is the order they were sent.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "common/foundation/shared-memory.h"
#include "gui/app/config-manager.h"
#include "gui/app/core-link-test-support.h"
#include "gui/shell/ui-output-controller.h"
#include "gui/app/user-session-secret.h"
#include "support/json.h"
#include "support/log-capture.h"

namespace outputtest {

inline constexpr const char kDocument[] =
    R"({"misc":{"launch_as_service":false},"server":{"automatically_sign_in":false,"url":"https://velnor.test"}})";

using testsupport::Parse;

// The same JSON as the pipe writes it (members sorted), so that texts compare exactly.
inline std::string Canonical(const std::string& text) {
  return WriteCompactJson(Parse(text));
}

// "update_config_file" without confirmation: the core's document with `sections` merged in.
inline std::string UpdateWith(const std::string& sections) {
  Json::Value document = Parse(kDocument);
  ConfigManager::MergeJsonObjects(document, Parse(sections));
  Json::Value message(Json::objectValue);
  message["type"] = "update_config_file";
  message["config_file"] = document;
  message["need_confirmation"] = false;
  return WriteCompactJson(message);
}

// The error lines of the commands: without the lower layers' own lines (the pipe's, the
// segment's, and the secret store's when no Secret Service is reachable).
inline std::vector<std::string> FailureTexts(const testsupport::LogCapture& log) {
  std::vector<std::string> out;
  for (const std::string& line : log.At(kLogError)) {
    if (line.rfind("Velnor_Service_CP IPCClient", 0) == 0) continue;
    if (line.rfind("SharedMemory: ", 0) == 0) continue;
    if (line.rfind("SecretStore: ", 0) == 0) continue;
    out.push_back(line);
  }
  return out;
}

// The sharing icon's segment as the core found it when the command arrived.
struct IconSeen {
  std::string file;  // the segment's file name
  mode_t mode = 0;
  std::string content;
};

// velnor-core's "Velnor_Service_CP" as the test plays it: serves the configuration document,
// records every command, reads the icon segment of a contact message when it arrives, and
// answers the commands that wait for an answer as told.
class SerialCore {
 public:
  enum class Answer { kOk, kError, kNoStatus, kUpperCaseOk, kClose };

  ~SerialCore() { Stop(); }

  bool Serve() {
    path_ = PipePath(kServicePipe);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.empty() || path_.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) return false;
    unlink(path_.c_str());
    if (bind(listen_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_, SOMAXCONN) != 0) {
      return false;
    }
    thread_ = std::thread([this] { Loop(); });
    return true;
  }
  void Stop() {
    if (!thread_.joinable()) return;
    const char stop = 's';
    EXPECT_EQ(write(wake_[1], &stop, 1), 1);
    thread_.join();
    close(listen_);
    close(wake_[0]);
    close(wake_[1]);
    unlink(path_.c_str());
  }

  void SetAnswer(Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
    icons_.clear();
  }
  std::vector<std::string> Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::vector<IconSeen> Icons() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return icons_;
  }
  // Everything sent before this call, in the order sent: a marker connection made now is taken
  // only after every earlier one.
  std::vector<std::string> Settled() {
    Json::Value marker(Json::objectValue);
    marker["type"] = "test_marker";
    Json::Value reply;
    EXPECT_EQ(SendPipeRequest(kServicePipe, marker, &reply, {.verbose = false}),
              PipeRequestStatus::kOk);
    return Received();
  }

 private:
  void Loop() {
    pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      Handle(client);
      close(client);
    }
  }

  void Handle(int client) {
    uint8_t* body = nullptr;
    int32_t length = 0;
    if (ReadPipeFrame(client, 16 << 20, &body, &length) != PipeReadResult::kOk) return;
    Json::Value message;
    const bool parsed = ParseJsonBody(body, static_cast<std::size_t>(length), &message);
    delete[] body;
    if (!parsed) return;
    const std::string type = message.get("type", "").asString();
    if (type == "get_config_file") {
      Json::Value reply(Json::objectValue);
      reply["status"] = "ok";
      reply["config_file"] = Parse(kDocument);
      WritePipeJsonFrame(client, reply);
      return;
    }
    if (type == "test_marker") {
      WritePipeJsonFrame(client, message);
      return;
    }
    if (type == "contact_message") LookAtIcon(message);
    std::unique_lock<std::mutex> lock(mutex_);
    received_.push_back(WriteCompactJson(message));
    const Answer answer = answer_;
    lock.unlock();
    const bool answered = type == "update_config_file" ||
                          (type == "contact_message" && message["need_reply"] == true);
    if (!answered || answer == Answer::kClose) return;
    Json::Value reply(Json::objectValue);
    if (answer == Answer::kOk) reply["status"] = "ok";
    if (answer == Answer::kError) reply["status"] = "error";
    if (answer == Answer::kNoStatus) reply["answer"] = "ok";
    if (answer == Answer::kUpperCaseOk) reply["status"] = "OK";
    WritePipeJsonFrame(client, reply);
  }

  // Opens the announced segment as the core does, at whichever level it was made.
  void LookAtIcon(const Json::Value& message) {
    const Json::Value& segment = message["data"]["share"]["shared_memory"];
    if (!segment.isObject() || segment["size"].asUInt() == 0) return;
    const std::string name = segment["name"].asString();
    const uint32_t size = segment["size"].asUInt();
    for (bool systemLevel : {false, true}) {
      const std::string path = SharedMemoryPath(systemLevel ? "Global\\" + name : name);
      struct stat st {};
      if (stat(path.c_str(), &st) != 0) continue;
      IconSeen seen;
      seen.file = path.substr(path.rfind('/') + 1);
      seen.mode = st.st_mode & 0777;
      SharedMemory reader;
      if (reader.Init(name, size, systemLevel, true) && reader.Map()) {
        seen.content.assign(static_cast<const char*>(reader.View()), size);
      }
      reader.Release();
      std::lock_guard<std::mutex> lock(mutex_);
      icons_.push_back(seen);
    }
  }

  std::string path_;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  Answer answer_ = Answer::kOk;
  std::vector<std::string> received_;
  std::vector<IconSeen> icons_;
};

inline bool SegmentExists(bool systemLevel = false) {
  struct stat st {};
  const std::string name = kInvitationIconSegment;
  return lstat(SharedMemoryPath(systemLevel ? "Global\\" + name : name).c_str(), &st) == 0;
}

// A controller, a core that answers "ok", and a fresh mirror of the core's document.
class OutputCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core_.Serve());
    ResetMirror();
  }
  void TearDown() override {
    WaitForUserSessionTasks(60000);
    core_.Stop();
    ConfigManager::DeleteInstance();
  }

  // A new mirror of the core's document; nothing recorded or logged yet.
  void ResetMirror() {
    ConfigManager::DeleteInstance();
    ASSERT_TRUE(ConfigManager::Instance()->Init());
    core_.Clear();
    log_.Clear();
  }

  corelinktest::ScopedApplication app_;
  testsupport::LogCapture log_;
  SerialCore core_;
  UiOutputController controller_;
};

}  // namespace outputtest
