// The installer's SHA-256 check: what a checksum file may hold and what it must match.
#include "gui/menu/installer-check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/test-env.h"
#include "support/updater-harness.h"

namespace {

// Covers the two steps of the installer check. Sha256FieldOf takes the first field of a checksum
// file and returns it in lower case, or empty if it is not 64 hex digits.
// InstallerMatchesSha256File compares such a digest with the installer's own and hands it back
// through its last argument, even when the two differ. The first test needs nothing but text,
// while the second hashes a real file.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(InstallerCheckTest, FirstFieldMustBeADigest) {
  std::string upper = kDigest;
  for (char& c : upper) c = char(toupper(c));
  const struct {
    std::string file;
    std::string digest;
  } cases[] = {
      {kDigest + "  velnor-3.8.0-x64.exe\n", kDigest},
      {kDigest + "\n", kDigest},
      {kDigest + "\r\n", kDigest},
      {upper, kDigest},  // sent as velnor-updater compares: lower case
      {" " + kDigest, ""},
      {kDigest.substr(1), ""},
      {kDigest + "0", ""},
      {"sha256:" + kDigest, ""},
      {std::string(63, 'a') + "g", ""},
      {"", ""},
      {"d41d8cd98f00b204e9800998ecf8427e  installer\n", ""},  // an MD5 digest
  };
  // The form is strict: 63 or 65 digits, a leading space, a prefix or a single "g" all give an
  // empty result.
  for (const auto& c : cases) {
    EXPECT_EQ(Sha256FieldOf(QByteArray::fromStdString(c.file)).toStdString(), c.digest) << c.file;
  }
}

TEST(InstallerCheckTest, MatchesOnlyTheInstallersOwnDigest) {
  namespace fs = std::filesystem;
  const std::string folder = testsupport::Dirs().root + "/check/";
  const std::string installer = folder + "velnor.exe";
  updatertest::CopyTestInstaller(installer);
  const std::string digest = updatertest::Sha256Hex(installer);
  const std::string sums = installer + ".sha256";
  const std::string linked = folder + "linked.sha256";
  const struct {
    const char* name;
    std::string contents;  // of the checksum file; empty: none
    bool link;
    bool matches;
    std::string packageDigest;
  } cases[] = {
      {"matching", digest + "  velnor.exe\n", false, true, digest},
      {"another digest", std::string(64, 'a') + "\n", false, false, std::string(64, 'a')},
      {"no digest", "not a digest\n", false, false, ""},
      {"no file", "", false, false, ""},
      {"through a link", digest + "\n", true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a link itself and not its target, and does nothing if the file is absent, so each
    // row starts without a checksum file.
    fs::remove(sums);
    if (!c.contents.empty()) {
      testsupport::WriteFile(c.link ? linked : sums, c.contents);
      // The linked file holds the right digest, so this row can fail only because of the link.
      if (c.link) fs::create_symlink(linked, sums);
    }
    // Filled beforehand to show that the argument is overwritten even when no digest is found.
    QString packageDigest = "left over";
    EXPECT_EQ(InstallerMatchesSha256File(installer, sums, &packageDigest), c.matches);
    EXPECT_EQ(packageDigest.toStdString(), c.packageDigest);
  }
}

}  // namespace
