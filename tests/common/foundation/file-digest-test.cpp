/*
 * Checks the SHA-256 digest of a file against known values and the behaviour when a path cannot be
 * read. The digest arrives as lower-case hex through a reference, and the return value alone tells
 * whether it was set.
 */
#include "common/foundation/file-digest.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "support/test-env.h"

namespace {

struct DigestCase {
  const char* fileName;
  std::string content;
  const char* digest;
};

TEST(FileDigestTest, HashesFilesOfAnySizeAndName) {
  // An empty file is a valid input with a digest of its own, not a failure.
  const DigestCase cases[] = {
      {"empty.bin", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc.txt", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Spaces, quotes and shell characters in the name reach no interpreter.
      {"my installer \"v2\" 'final' $(touch pwned); & | ;.exe", "abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Larger than one read: the digest of a million "a" (FIPS 180-2).
      {"million a.bin", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const DigestCase& c : cases) {
    const std::string path = testsupport::Dirs().root + "/" + c.fileName;
    testsupport::WriteFile(path, c.content);
    std::string digest;
    ASSERT_TRUE(GetFileSha256(path, digest)) << c.fileName;
    EXPECT_EQ(digest, c.digest) << c.fileName;
  }
  struct stat st {};
  EXPECT_NE(stat((testsupport::Dirs().root + "/pwned").c_str(), &st), 0);
}

TEST(FileDigestTest, FailuresLeaveTheDigestUntouched) {
  const std::string folder = testsupport::Dirs().root + "/a folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // On Linux a folder can be opened for reading and fails only at the read, so the digest may be
  // set only after the reading has succeeded. The empty string covers a path that names nothing.
  for (const std::string& path :
       {testsupport::Dirs().root + "/missing file.exe", folder, std::string()}) {
    std::string digest = "untouched";
    EXPECT_FALSE(GetFileSha256(path, digest)) << path;
    EXPECT_EQ(digest, "untouched") << path;
  }
}

}  // namespace
