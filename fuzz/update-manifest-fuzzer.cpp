// The update page reads what the update server publishes: "release.json", "changelog.json" and
// the installer's ".sha256" file. Whatever their bytes, the changelog gives its HTML or is refused, versions
// compare consistently, and a digest is taken only when the file names one exactly.
//
// Input: the first byte picks what the rest is: 'r' release.json, 'c' changelog.json, 's' a .sha256 file (also
// checked against a small installer), 'v' two versions cut at the first NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>

#include "common/foundation/pipe-frame.h"
#include "gui/menu/changelog.h"
#include "gui/menu/installer-check.h"
#include "gui/menu/release-manifest.h"
#include "fuzz-support.h"

namespace {

void WriteFile(const std::string& path, const char* bytes, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (size > 0 && write(fd, bytes, size) != static_cast<ssize_t>(size)) std::abort();
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string installer = std::string(fuzz::PrivateFolder()) + "/installer.run";
  WriteFile(installer, "installer", 9);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* rest = reinterpret_cast<const char*>(data) + 1;
  const std::size_t length = size - 1;
  if (data[0] == 'r') {
    ReleaseManifest manifest;
    std::string failure;
    const bool taken = ParseReleaseManifest(std::string_view(rest, length), &manifest, &failure);
    // Taken means nothing to say, and a file name that cannot leave the folder.
    if (taken != failure.empty()) std::abort();
    if (taken && (manifest.name.contains('/') || manifest.version.contains('/') ||
                  manifest.arch.contains('/'))) {
      std::abort();
    }
  } else if (data[0] == 'c') {
    Json::Value root;
    if (!ParseJsonBody(data + 1, length, &root)) return 0;
    QString html = QStringLiteral("left over");
    if (!changelog::BuildHtml(root, &html) && !html.isEmpty()) std::abort();
    changelog::Recoloured(html, QStringLiteral("#777777"), QStringLiteral("#111111"));
  } else if (data[0] == 's') {
    const QString digest = Sha256FieldOf(QByteArray(rest, static_cast<qsizetype>(length)));
    if (!digest.isEmpty() && digest.size() != 64) std::abort();
    const std::string folder = fuzz::PrivateFolder();
    WriteFile(folder + "/installer.run.sha256", rest, length);
    QString named;
    InstallerMatchesSha256File(folder + "/installer.run", folder + "/installer.run.sha256", &named);
    // The page takes the digest that the same reading gives.
    if (!named.isEmpty() && named != digest) std::abort();
  } else if (data[0] == 'v') {
    const void* nul = std::memchr(rest, 0, length);
    const std::size_t cut = nul ? static_cast<const char*>(nul) - rest : length;
    const QString first = QString::fromUtf8(rest, static_cast<qsizetype>(cut));
    const QString second =
        nul ? QString::fromUtf8(rest + cut + 1, static_cast<qsizetype>(length - cut - 1)) : QString();
    const int forward = changelog::CompareVersion(first, second);
    const int backward = changelog::CompareVersion(second, first);
    // Older one way is newer the other; equal and not comparable are the same both ways.
    if ((forward == 1) != (backward == 3) || (forward == 3) != (backward == 1) ||
        (forward == 2) != (backward == 2)) {
      std::abort();
    }
    changelog::IsSnapshotVersion(first);
  }
  return 0;
}
