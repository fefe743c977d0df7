#pragma once

// Helpers of the chat history's tests: records, files and the independent line check.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include "support/test-env.h"

namespace historytest {

inline Json::Value Message(const std::string& id, const std::string& text, bool sent = true) {
  Json::Value record(Json::objectValue);
  record["id"] = id;
  record["timestamp"] = Json::Int64(1709640000);
  record["sent"] = sent;
  record["message"] = text;
  record["code_block"] = false;
  return record;
}

inline std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

inline std::string Binding(const std::string& own, const std::string& contact) {
  return own + "\n" + contact;
}

inline std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Runs a shell command, returning its standard output.
inline std::string Run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline std::vector<std::string> FileLines(const std::string& path) {
  return SplitLines(testsupport::ReadFile(path));
}

inline mode_t Mode(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Account ids of this process alone: the session's keyring is shared by the tests beside.
inline std::string UniqueAccount(const std::string& local) {
  static std::atomic<int> counter{0};
  return local + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "@example.org";
}

// The key as the Secret Service's command-line client reads it (base64 text).
inline std::string KeyWithSecretTool(const std::string& account) {
  std::string out =
      Run("secret-tool lookup target 'Velnor/chat-history-key/" + account + "' 2>/dev/null");
  return out;
}

inline std::string ThisExecutable() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

}  // namespace historytest
