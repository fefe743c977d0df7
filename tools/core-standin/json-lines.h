#pragma once

#include <mutex>
#include <string>

#include <json/value.h>

// A file of JSON lines (one compact object per line) that several threads append to. Each line
// leaves in one write, so a reader polling the file sees whole lines or nothing of them.
class JsonLinesFile {
 public:
  JsonLinesFile() = default;
  ~JsonLinesFile();
  JsonLinesFile(const JsonLinesFile&) = delete;
  JsonLinesFile& operator=(const JsonLinesFile&) = delete;

  // Opens (creating it 0600) for appending; `truncate` starts the file afresh.
  bool Open(const std::string& path, bool truncate, std::string* error);
  bool Append(const Json::Value& line);
  const std::string& Path() const { return path_; }

 private:
  std::mutex mutex_;
  int fd_ = -1;
  std::string path_;
};
