/*
 * Checks how passwords become stored text and how typed ones are compared with it. The expected
 * digest is computed here with Botan as SHA-256 over salt, pepper and password, so it does not
 * come from the code under test. The 128-character hashed form mixes digest and salt; parsing
 * separates them again, and the check chooses between the hashed, "txt(" and plain forms. Hashes
 * depend on the pepper in force, which is why the fixture restores it after each of its tests.
 */
#include "common/foundation/password-hashing.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include <botan/hash.h>
#include <botan/hex.h>

namespace {

// The pepper is process-wide: every test that changes it puts the build's default back.
constexpr char kTestPepper[] = "T3stPep";

class PasswordHashingTest : public ::testing::Test {
 protected:
  // Runs even after a failed assertion, so a changed pepper cannot reach the next test.
  void TearDown() override { SetPasswordPepper(VELNOR_TEST_DEFAULT_PEPPER); }
};

std::string ExpectedDigest(const std::string& salt, const std::string& pepper,
                           const std::string& password) {
  auto sha = Botan::HashFunction::create_or_throw("SHA-256");
  // Three updates hash the same bytes as one joined string, so their order is part of the stored
  // format.
  sha->update(salt);
  sha->update(pepper);
  sha->update(password);
  return Botan::hex_encode(sha->final(), false);
}

TEST_F(PasswordHashingTest, HashedFormInterleavesDigestAndReversedSalt) {
  ASSERT_TRUE(SetPasswordPepper(kTestPepper));
  const std::string content = HashPassword("correct horse");
  // 32 digest bytes and 32 salt bytes at two hex digits each: 64 * 2 = 128.
  ASSERT_EQ(content.size(), 128u);
  EXPECT_EQ(content.find_first_not_of("0123456789abcdef"), std::string::npos);

  std::string digest;
  std::string salt;
  ASSERT_TRUE(ParseHashedPassword(content, digest, salt));
  ASSERT_EQ(salt.size(), 32u);
  EXPECT_EQ(salt.find('\0'), std::string::npos) << "no salt byte is 0";
  EXPECT_EQ(digest, ExpectedDigest(salt, kTestPepper, "correct horse"));
  EXPECT_EQ(DigestPassword(salt, "correct horse"), digest);

  // Group k: digest byte k, then salt byte 31 - k.
  for (std::size_t k = 0; k < 32; ++k) {
    // `digest` is hex text and `salt` raw bytes, hence the different indexing. For k = 0,
    // characters 0-1 are digest byte 0 and 2-3 are salt byte 31; for k = 31, characters 126-127
    // are salt byte 0.
    EXPECT_EQ(content.substr(4 * k, 2), digest.substr(2 * k, 2)) << k;
    EXPECT_EQ(content.substr(4 * k + 2, 2),
              Botan::hex_encode(reinterpret_cast<const std::uint8_t*>(&salt[31 - k]), 1, false))
        << k;
  }
}

TEST_F(PasswordHashingTest, ParseRestoresAKnownLayout) {
  // Digest bytes 0x00..0x1f, salt bytes 0xa0..0xbf as drawn.
  std::string content;
  for (int k = 0; k < 32; ++k) {
    char group[5];
    // The first group is "00bf" and the last "1fa0", since 0xbf - 31 is 0xa0. The salt therefore
    // runs backwards in the text. The fifth byte of the buffer is for the terminating NUL.
    snprintf(group, sizeof group, "%02x%02x", k, 0xbf - k);
    content += group;
  }
  std::string digest;
  std::string salt;
  ASSERT_TRUE(ParseHashedPassword(content, digest, salt));
  std::string expectedSalt;
  for (int b = 0xa0; b <= 0xbf; ++b) expectedSalt.push_back(static_cast<char>(b));
  EXPECT_EQ(salt, expectedSalt);
  EXPECT_EQ(digest, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

  std::string keptDigest = "kept";
  std::string keptSalt = "kept";
  // One character short, one too long, empty, and the right length with digits that are not hex. A
  // refused text must leave both outputs untouched.
  for (const std::string& bad :
       {content.substr(1), content + "0", std::string(), content.substr(0, 126) + "zz"}) {
    EXPECT_FALSE(ParseHashedPassword(bad, keptDigest, keptSalt)) << bad;
    EXPECT_EQ(keptDigest, "kept");
    EXPECT_EQ(keptSalt, "kept");
  }
}

TEST_F(PasswordHashingTest, EachHashIsFreshAndChecksOnlyItsPassword) {
  const std::string first = HashPassword("s3cret");
  const std::string second = HashPassword("s3cret");
  ASSERT_EQ(first.size(), 128u);
  // The salt is drawn anew for each hash, so equal passwords give different texts.
  EXPECT_NE(first, second);
  for (const std::string& content : {first, second}) {
    EXPECT_TRUE(CheckPassword("hash(" + content + ")", "s3cret"));
    for (const char* other : {"s3cret ", "S3cret", "", "s3cre", "txt(s3cret)"}) {
      EXPECT_FALSE(CheckPassword("hash(" + content + ")", other)) << other;
    }
  }
}

struct CheckCase {
  std::string stored;
  std::string typed;
  bool expected;
};

TEST_F(PasswordHashingTest, StoredFormsAreRecognisedInOrder) {
  const std::string content = HashPassword("pw");
  std::string upper = content;
  for (std::size_t k = 0; k < 32; ++k) {
    // Raises only the first two characters of each group, the digest digits; the salt digits stay
    // as they are.
    for (std::size_t i = 4 * k; i < 4 * k + 2; ++i)
      upper[i] = static_cast<char>(std::toupper(upper[i]));
  }
  // A digest made of decimal digits alone has nothing to raise, and then the password still
  // matches. The salt is random, so the expectation has to follow the actual text.
  const bool digestHasLetters = upper != content;

  // A wrapped form needs both its prefix and a final ")"; without them the whole text is the
  // password. Only the last bracket closes, so "txt(a)b)" holds "a)b". The strings with a NUL need
  // an explicit length, or they would end at it.
  const CheckCase cases[] = {
      {"hash(" + content + ")", "pw", true},
      {"hash(" + content.substr(1) + ")", "pw", false},  // 127 characters
      {"hash(" + content + "0)", "pw", false},           // 129 characters
      {"hash(" + upper + ")", "pw", !digestHasLetters},  // digest digits are case-sensitive
      {"hash(" + content, "hash(" + content, true},      // no ")": a plain password
      {"hash(" + content, "pw", false},
      {"hash()", "", false},
      {"txt()", "", true},
      {"txt()", "x", false},
      {"txt(abc)", "abc", true},
      {"txt(abc)", "txt(abc)", false},
      {"txt(a)b)", "a)b", true},
      {"txt(", "txt(", true},  // no ")": a plain password of four characters
      {"txt(", "", false},
      {"plain", "plain", true},
      {"plain", "Plain", false},
      {"plain", "plai", false},
      {"", "", true},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8), true},
      {std::string("nul\0byte", 8), "nul", false},
  };
  for (const CheckCase& c : cases) {
    EXPECT_EQ(CheckPassword(c.stored, c.typed), c.expected)
        << "stored \"" << c.stored << "\" typed \"" << c.typed << "\"";
  }
}

TEST_F(PasswordHashingTest, PepperIsASettingThatRefusesMalformedValues) {
  ASSERT_TRUE(SetPasswordPepper(kTestPepper));
  const std::string stored = "hash(" + HashPassword("pw") + ")";
  EXPECT_TRUE(CheckPassword(stored, "pw"));

  // The accepted peppers in these tests have seven ASCII letters or digits. Here the length is
  // wrong, or seven bytes include a space, a dash or bytes outside ASCII.
  for (const char* bad : {"", "short", "toolong1", "has spc", "dash-12", "\xc3\xa9t\xc3\xa9xx"}) {
    EXPECT_FALSE(SetPasswordPepper(bad)) << bad;
    EXPECT_TRUE(CheckPassword(stored, "pw")) << "a refused pepper leaves the old one: " << bad;
  }

  // The stored text does not record its pepper, so a change makes it fail and restoring the old
  // one makes it match again.
  ASSERT_TRUE(SetPasswordPepper("0ther99"));
  EXPECT_FALSE(CheckPassword(stored, "pw")) << "hashes depend on the pepper";
  ASSERT_TRUE(SetPasswordPepper(kTestPepper));
  EXPECT_TRUE(CheckPassword(stored, "pw"));
}

TEST_F(PasswordHashingTest, DefaultPepperComesFromTheBuild) {
  const std::string salt(32, '\x11');
  EXPECT_EQ(DigestPassword(salt, "pw"), ExpectedDigest(salt, VELNOR_TEST_DEFAULT_PEPPER, "pw"));
}

TEST(StringAffixTest, StartsWithAndEndsWith) {
  EXPECT_TRUE(StartsWith("hash(abc)", "hash("));
  EXPECT_TRUE(StartsWith("abc", ""));
  // A text shorter than the affix must give false.
  EXPECT_FALSE(StartsWith("has", "hash("));
  EXPECT_TRUE(EndsWith("hash(abc)", ")"));
  EXPECT_TRUE(EndsWith("", ""));
  EXPECT_FALSE(EndsWith(")", "))"));
}

}  // namespace
