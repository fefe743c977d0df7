/*
 * Parses the short text that serves as an engine's model and opens the file it comes from. Parsing
 * walks the text line by line through a view that shrinks from the front, so nothing is copied,
 * and the caller's model is written only once the whole text has been accepted.
 */
#include "common/media/audio/stand-in-model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

namespace {

std::string_view NextLine(std::string_view* text) {
  std::size_t end = text->find('\n');
  std::string_view line = text->substr(0, end);
  *text = end == std::string_view::npos ? std::string_view() : text->substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

bool ParseStandInModel(std::string_view text, std::string_view firstLine, StandInModel* model) {
  if (NextLine(&text) != firstLine) return false;
  StandInModel parsed;
  constexpr std::string_view kFrameSize = "frame_size ";
  while (!text.empty()) {
    std::string_view line = NextLine(&text);
    if (line.substr(0, kFrameSize.size()) != kFrameSize) continue;
    std::string_view number = line.substr(kFrameSize.size());
    int value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The number must take up the whole rest of the line, so "frame_size 480 " with a trailing
    // space or "frame_size 48001" refuses the model. A repeated line overrides the earlier one.
    if (error != std::errc() || end != number.data() + number.size() || value < 1 || value > 48000)
      return false;
    parsed.frameSize = value;
  }
  *model = parsed;
  return true;
}

int OpenModelFile(const char* path) {
  // Non-blocking so that a FIFO put in the model's place cannot hang the capture set-up.
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}
