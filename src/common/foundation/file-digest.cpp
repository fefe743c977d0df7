/*
 * Feeds a file piece by piece into Botan's SHA-256 and writes the hex digest once the end is
 * reached, so memory use does not grow with the file.
 */
#include "common/foundation/file-digest.h"
#include "common/foundation/unique-fd.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <botan/hash.h>
#include <botan/hex.h>

namespace {

constexpr std::size_t kChunkSize = 256 * 1024;

}  // namespace

bool GetFileSha256(const std::string& filePath, std::string& digest) {
  if (filePath.empty()) return false;
  const UniqueFd file(open(filePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (file.Get() < 0) return false;

  try {
    auto sha = Botan::HashFunction::create_or_throw("SHA-256");
    std::vector<std::uint8_t> chunk(kChunkSize);
    for (;;) {
      const ssize_t count = read(file.Get(), chunk.data(), chunk.size());
      // End of file; an empty file ends here at once and still gets a digest.
      if (count == 0) break;
      if (count < 0) {
        if (errno == EINTR) continue;
        return false;  // a folder (EISDIR) or a read error
      }
      // A read may return less than a full chunk, so only the bytes received are hashed.
      sha->update(chunk.data(), static_cast<std::size_t>(count));
    }
    // false selects lower-case digits.
    digest = Botan::hex_encode(sha->final(), false);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
