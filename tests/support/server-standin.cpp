#include "support/server-standin.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include <json/writer.h>

#include "support/json.h"
#include "support/process-events.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace testsupport {

namespace {

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

}  // namespace

std::string LoopbackHostName() {
  char name[256] = {};
  // The last byte stays zero, so a name cut to fit is still terminated.
  if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') return {};
  addrinfo hints = {};
  // IPv4 results only, which is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) return {};
  bool loopback = false;
  for (addrinfo* one = found; one != nullptr; one = one->ai_next) {
    const auto* address = reinterpret_cast<const sockaddr_in*>(one->ai_addr);
    loopback = loopback || ntohl(address->sin_addr.s_addr) == INADDR_LOOPBACK;
  }
  freeaddrinfo(found);
  return loopback ? std::string(name) : std::string();
}

ServerStandin::ServerStandin(const std::string& name)
    : folder_(testsupport::Dirs().root + "/" + name),
      certificate_(testsupport::MakeCertificate(
          name, "IP:127.0.0.1" +
                    (LoopbackHostName().empty() ? std::string() : ",DNS:" + LoopbackHostName()))) {
  std::filesystem::create_directories(folder_);
}

ServerStandin::ServerStandin(const std::string& name, const testsupport::Certificate& certificate)
    : folder_(testsupport::Dirs().root + "/" + name), certificate_(certificate) {
  std::filesystem::create_directories(folder_);
}

ServerStandin::~ServerStandin() {
  Stop();
}

bool ServerStandin::Start(const Json::Value& rules) {
  Json::Value script(Json::objectValue);
  script["rules"] = rules;
  testsupport::WriteFile(folder_ + "/script.json", Compact(script));
  const std::string portFile = folder_ + "/port";
  stopped_ = false;
  if (!process_.Start(testsupport::BinPath("velnor-server-standin"),
                      {"--cert", certificate_.certificate, "--key", certificate_.key, "--script",
                       folder_ + "/script.json", "--record", folder_ + "/record.jsonl",
                       "--port-file", portFile})) {
    return false;
  }
  // A running process is not yet a usable server: its port is known only from this file, so 20
  // seconds without it count as failure.
  if (!testsupport::WaitFor([&] { return std::filesystem::exists(portFile); },
                            std::chrono::seconds(20))) {
    return false;
  }
  port_ = static_cast<uint16_t>(std::stoi(testsupport::ReadFile(portFile)));
  return true;
}

bool ServerStandin::Reload(const Json::Value& rules) {
  Json::Value script(Json::objectValue);
  script["rules"] = rules;
  testsupport::WriteFile(folder_ + "/script.json", Compact(script));
  // The record keeps earlier load lines, so the running total is compared: the second Reload waits
  // for two. The new script is written before the signal, which makes the child read it.
  ++reloads_;
  kill(process_.Pid(), SIGHUP);
  return testsupport::WaitFor(
      [&] {
        int loaded = 0;
        for (const Json::Value& line : ReadJsonLines(folder_ + "/record.jsonl")) {
          loaded += line["type"] == "script_loaded" ? 1 : 0;
        }
        return loaded == reloads_;
      },
      std::chrono::seconds(20));
}

std::vector<Json::Value> ServerStandin::Requests() const {
  std::vector<Json::Value> requests;
  for (const Json::Value& line : ReadJsonLines(folder_ + "/record.jsonl")) {
    if (line["type"] == "request") requests.push_back(line);
  }
  return requests;
}

bool ServerStandin::WaitForRequests(size_t count, std::chrono::milliseconds deadline) {
  // Qt requests sent from the main thread need its event loop to make progress; a plain sleep here
  // would hold them up.
  return testsupport::ProcessEventsUntil([&] { return Requests().size() >= count; }, deadline);
}

void ServerStandin::Stop() {
  // Covers a child that never started, and keeps the destructor from repeating the message below
  // after an explicit Stop.
  if (process_.Pid() <= 0 || stopped_) return;
  stopped_ = true;
  if (process_.Running()) {
    process_.Kill(SIGTERM);
    process_.Wait(std::chrono::seconds(20));
    return;
  }
  // Ended before the test let it go: say how, so that a failure beside it is understood.
  if (const std::optional<int> code = process_.Wait(std::chrono::milliseconds(0))) {
    // Codes above 128 stand for a signal: 139 is reported as signal 11, while 1 is an exit code.
    std::cerr << "velnor-server-standin (" << folder_ << ") had ended on its own: "
              << (*code > 128 ? "signal " + std::to_string(*code - 128)
                              : "exit code " + std::to_string(*code))
              << "\n";
  }
}

Json::Value Rule(const std::string& method, const std::string& target, int status,
                 const Json::Value& json, int count) {
  Json::Value rule(Json::objectValue);
  rule["method"] = method;
  rule["target"] = target;
  rule["status"] = status;
  // A null body or a negative count leaves its key out of the rule; a count of 0 is still written.
  if (!json.isNull()) rule["json"] = json;
  if (count >= 0) rule["count"] = count;
  return rule;
}

}  // namespace testsupport
