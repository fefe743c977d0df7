/*
 * Appends JSON values to a file as lines, holding one mutex over both the change of descriptor and
 * the whole write loop, so lines from several threads do not mix.
 */
#include "json-lines.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "common/foundation/pipe-frame.h"

JsonLinesFile::~JsonLinesFile() {
  if (fd_ >= 0) close(fd_);
}

bool JsonLinesFile::Open(const std::string& path, bool truncate, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  const int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  // The old descriptor goes only after the new file is open, so a failed Open leaves the earlier
  // file in use.
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  path_ = path;
  return true;
}

bool JsonLinesFile::Append(const Json::Value& line) {
  std::string text = WriteCompactJson(line);
  if (text.empty()) return false;
  text += '\n';
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the next one goes on from `done`.
    const ssize_t written = write(fd_, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}
