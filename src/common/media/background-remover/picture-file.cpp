/*
 * Loads a picture in steps of rising cost: open, check the file's type and size, read it, parse
 * the header, and only then decode. Each step can refuse with a reason, and the caller's picture
 * is written only after the last one succeeded.
 */
#include "common/media/background-remover/picture-file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <stb_image.h>

namespace {

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) close(fd);
  }
};

bool ReadWhole(int fd, size_t size, std::vector<uint8_t>* bytes) {
  bytes->resize(size);
  size_t done = 0;
  while (done < size) {
    // A read may deliver less than asked, hence the loop. End of file before `size` bytes means
    // the file shrank after fstat and counts as a failure.
    const ssize_t got = read(fd, bytes->data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

bool ReadPictureFile(const std::string& path, DecodedPicture* picture, std::string* reason) {
  if (path.empty()) {
    *reason = "no file named";
    return false;
  }
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging before the type check below
  // can refuse it.
  FileCloser file{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  struct stat info;
  // Asking the descriptor, not the path, ties the answer to the file that is read.
  if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *reason = "not a regular file";
    return false;
  }
  if (info.st_size <= 0 || info.st_size > kMaxPictureFileBytes) {
    *reason = "file size " + std::to_string(info.st_size) + " out of range";
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWhole(file.fd, static_cast<size_t>(info.st_size), &bytes)) {
    *reason = "read failed";
    return false;
  }
  // Fits an int, as the size limit is 64 MiB.
  const int length = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) {
    *reason = stbi_failure_reason() ? stbi_failure_reason() : "unknown format";
    return false;
  }
  // 16384 x 2025 is exactly the pixel limit and passes; 16384 x 2026 is refused.
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
      int64_t{width} * height > kMaxPicturePixels) {
    *reason = "picture of " + std::to_string(width) + "x" + std::to_string(height) + " too large";
    return false;
  }
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 3), stbi_image_free);
  if (!pixels) {
    *reason = stbi_failure_reason() ? stbi_failure_reason() : "decoding failed";
    return false;
  }
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  picture->rgb.assign(pixels.get(), pixels.get() + size);
  picture->width = width;
  picture->height = height;
  return true;
}
