/*
 * Checks the cryptographic helpers: authenticated encryption, random bytes, key derivation, key
 * agreement and signature verification. Published RFC vectors fix the exact output, and altered or
 * wrongly sized inputs fix what is refused. Binary values travel in std::string, so sizes count
 * bytes and a NUL may stand anywhere. Where a helper fills an output string, it reports success by
 * a bool, and tests pre-fill the string with "untouched" to show that a refusal writes nothing.
 * The last test shares the stateless helpers between threads, feeding a random nonce into the
 * derivation and the derived key into the cipher.
 */
#include "common/foundation/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <botan/hex.h>

namespace {

// Gives the raw bytes the helpers take. Botan throws on malformed hex such as an odd number of
// digits, so a damaged constant ends the test instead of becoming a shorter input.
std::string FromHex(const std::string& hex) {
  const std::vector<std::uint8_t> bytes = Botan::hex_decode(hex);
  return std::string(bytes.begin(), bytes.end());
}

// Comparing hex instead of raw bytes keeps failure messages readable. The false asks for lower
// case; as both sides of a comparison pass through here, the case cannot cause a mismatch.
std::string ToHex(const std::string& bytes) {
  return Botan::hex_encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                           false);
}

// Both ends are included, so Range(0xf0, 0xf9) gives ten bytes. The counter is an int because an
// unsigned one-byte counter could not go past 0xff, and the loop for Range(0xb0, 0xff) would not
// end.
std::string Range(int first, int last) {
  std::string bytes;
  for (int b = first; b <= last; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// --- ChaCha20-Poly1305 ---------------------------------------------------------------------

struct AeadVector {
  const char* name;
  // The tag is held apart from the ciphertext; the tests join them as ciphertext followed by tag,
  // the layout that Seal writes and Open reads.
  std::string key, nonce, associatedData, plaintext, ciphertext, tag;
};

const std::vector<AeadVector>& AeadVectors() {
  // Built on the first call and kept for the rest of the run, so references taken from it stay
  // valid in the tests that share it.
  static const std::vector<AeadVector> vectors = {
      {"RFC 8439 2.8.2", Range(0x80, 0x9f), FromHex("070000004041424344454647"),
       FromHex("50515253c0c1c2c3c4c5c6c7"),
       "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
       "future, sunscreen would be it.",
       FromHex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d6"
               "3dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b36"
               "92ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
               "3ff4def08e4b7a9de576d26586cec64b6116"),
       FromHex("1ae10b594f09e26a7e902ecbd0600691")},
  };
  return vectors;
}

TEST(CryptoTest, ChaCha20Poly1305MatchesPublishedVectors) {
  const ChaCha20Poly1305Cipher cipher;
  for (const AeadVector& v : AeadVectors()) {
    std::string sealed;
    ASSERT_TRUE(cipher.Seal(v.key, v.nonce, v.associatedData, v.plaintext, &sealed)) << v.name;
    // The nonce is not part of the sealed output. Whoever opens it has to supply the same nonce
    // and associated data again.
    EXPECT_EQ(ToHex(sealed), ToHex(v.ciphertext + v.tag)) << v.name;
    std::string opened;
    // Opens the published bytes rather than the output of Seal, so a mistake made alike in both
    // directions cannot cancel itself out.
    ASSERT_TRUE(cipher.Open(v.key, v.nonce, v.associatedData, v.ciphertext + v.tag, &opened));
    EXPECT_EQ(opened, v.plaintext) << v.name;
  }
}

TEST(CryptoTest, ChaCha20Poly1305TakesThreeNonceSizes) {
  const ChaCha20Poly1305Cipher cipher;
  const std::string key(32, '\x42');
  // The explicit length of 14 carries the NUL into the string; without it the plaintext would end
  // after "secret " at 7 bytes.
  const std::string plaintext("secret \0 bytes", 14);
  // The size selects the variant: 8 bytes is the original ChaCha20 nonce, 12 the one of RFC 8439
  // and 24 that of XChaCha20.
  for (const std::size_t nonceSize : {8u, 12u, 24u}) {
    const std::string nonce(nonceSize, '\x07');
    std::string sealed;
    ASSERT_TRUE(cipher.Seal(key, nonce, "header", plaintext, &sealed)) << nonceSize;
    EXPECT_EQ(sealed.size(), plaintext.size() + ChaCha20Poly1305Cipher::kTagSize);
    std::string opened;
    ASSERT_TRUE(cipher.Open(key, nonce, "header", sealed, &opened)) << nonceSize;
    EXPECT_EQ(opened, plaintext);
  }
}

TEST(CryptoTest, ChaCha20Poly1305RefusesAnythingThatDoesNotAuthenticate) {
  const ChaCha20Poly1305Cipher cipher;
  const AeadVector& v = AeadVectors().front();
  const std::string sealed = v.ciphertext + v.tag;
  // Takes the string by value, so the shared vector stays intact, and inverts a single bit of one
  // byte.
  auto flip = [](std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string key, nonce, associatedData, sealed;
  };
  // The sealed vector has 114 + 16 = 130 bytes. Cutting one off leaves 129, of which the last 16
  // are no longer the tag, while the 15-byte input cannot hold a tag at all. Some rows fail on
  // their size and the others only when the tag is compared; the caller sees the same false for
  // both.
  const Case cases[] = {
      {"associated data changed", v.key, v.nonce, flip(v.associatedData, 3), sealed},
      {"associated data missing", v.key, v.nonce, "", sealed},
      {"first ciphertext byte", v.key, v.nonce, v.associatedData, flip(sealed, 0)},
      {"last tag byte", v.key, v.nonce, v.associatedData, flip(sealed, sealed.size() - 1)},
      {"tag cut off", v.key, v.nonce, v.associatedData, sealed.substr(0, sealed.size() - 1)},
      {"wrong key", flip(v.key, 31), v.nonce, v.associatedData, sealed},
      {"wrong nonce", v.key, flip(v.nonce, 0), v.associatedData, sealed},
      {"shorter than the tag", v.key, v.nonce, v.associatedData, v.tag.substr(0, 15)},
      {"empty", v.key, v.nonce, v.associatedData, ""},
      {"31-byte key", v.key.substr(1), v.nonce, v.associatedData, sealed},
      {"16-byte nonce", v.key, std::string(16, '\0'), v.associatedData, sealed},
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    EXPECT_FALSE(cipher.Open(c.key, c.nonce, c.associatedData, c.sealed, &out)) << c.what;
    // Plaintext may reach the caller only after the tag has matched; writing it while decrypting
    // would show up here.
    EXPECT_EQ(out, "untouched") << c.what;
    // A failure leaves nothing behind for the next call on the thread.
    std::string plaintext;
    EXPECT_TRUE(cipher.Open(v.key, v.nonce, v.associatedData, sealed, &plaintext)) << c.what;
    EXPECT_EQ(plaintext, v.plaintext) << c.what;
  }
}

TEST(CryptoTest, ChaCha20Poly1305SealChecksItsArguments) {
  const ChaCha20Poly1305Cipher cipher;
  const std::string key(32, 'k');
  const std::string nonce(12, 'n');
  std::string tagOnly;
  // An empty plaintext is valid: the result is the bare tag, which still binds the key, the nonce
  // and the associated data.
  ASSERT_TRUE(cipher.Seal(key, nonce, "ad", "", &tagOnly));
  EXPECT_EQ(tagOnly.size(), ChaCha20Poly1305Cipher::kTagSize);
  // Opening the bare tag has to clear this old content. The result is empty, so only the return
  // value tells this success from a failure.
  std::string empty = "x";
  EXPECT_TRUE(cipher.Open(key, nonce, "ad", tagOnly, &empty));
  EXPECT_EQ(empty, "");

  struct Case {
    const char* what;
    std::string key, nonce;
  };
  // A key must have exactly 32 bytes, hence the rows one byte to either side. A 16-byte nonce lies
  // between two accepted sizes and is neither padded nor cut.
  const Case cases[] = {
      {"31-byte key", std::string(31, 'k'), nonce},
      {"33-byte key", std::string(33, 'k'), nonce},
      {"empty key", "", nonce},
      {"16-byte nonce", key, std::string(16, 'n')},
      {"empty nonce", key, ""},
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    EXPECT_FALSE(cipher.Seal(c.key, c.nonce, "ad", "plain", &out)) << c.what;
    EXPECT_EQ(out, "untouched") << c.what;
  }
  // A null output is refused by both calls even when the other arguments are good.
  EXPECT_FALSE(cipher.Seal(key, nonce, "ad", "plain", nullptr));
  EXPECT_FALSE(cipher.Open(key, nonce, "ad", tagOnly, nullptr));
}

// --- Random bytes --------------------------------------------------------------------------

TEST(CryptoTest, RandomBytesComeInTheAskedCount) {
  const SystemRandomSource random;
  std::string first;
  std::string second;
  ASSERT_TRUE(random.RandomBytes(32, &first));
  ASSERT_TRUE(random.RandomBytes(32, &second));
  EXPECT_EQ(first.size(), 32u);
  // Two honest draws of 32 bytes are equal with a chance of 1 in 2^256, so this does not fail by
  // accident.
  EXPECT_NE(first, second);
  std::string none = "previous";
  // A count of zero succeeds and still empties the string, so old content cannot pass for random
  // bytes.
  ASSERT_TRUE(random.RandomBytes(0, &none));
  EXPECT_EQ(none, "");
  EXPECT_FALSE(random.RandomBytes(8, nullptr));
}

// --- HKDF ----------------------------------------------------------------------------------

struct HkdfVector {
  const char* name;
  // The label takes the place of the "info" input of RFC 5869.
  std::string secret, salt, label;
  std::size_t length;
  std::string okm;
};

TEST(CryptoTest, HkdfMatchesPublishedVectors) {
  // SHA-256 yields blocks of 32 bytes. The 42 bytes of case 1 need a second block cut to 10, the
  // 82 bytes of case 2 need 32 + 32 + 18, and case 3 covers an empty salt and label.
  const HkdfVector vectors[] = {
      {"RFC 5869 case 1", std::string(22, '\x0b'), Range(0x00, 0x0c), Range(0xf0, 0xf9), 42,
       FromHex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b8871858"
               "65")},
      {"RFC 5869 case 2", Range(0x00, 0x4f), Range(0x60, 0xaf), Range(0xb0, 0xff), 82,
       FromHex("b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
               "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
               "cc30c58179ec3e87c14c01d5c1f3434f1d87")},
      {"RFC 5869 case 3", std::string(22, '\x0b'), "", "", 42,
       FromHex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96"
               "c8")},
  };
  const HkdfSha256 kdf;
  for (const HkdfVector& v : vectors) {
    std::string okm;
    ASSERT_TRUE(kdf.DeriveKey(v.length, v.secret, v.salt, v.label, &okm)) << v.name;
    EXPECT_EQ(ToHex(okm), ToHex(v.okm)) << v.name;
  }
}

TEST(CryptoTest, HkdfLengthsAndLimits) {
  const HkdfSha256 kdf;
  std::string longKey;
  std::string shortKey;
  ASSERT_TRUE(kdf.DeriveKey(64, "secret", "salt", "label", &longKey));
  ASSERT_TRUE(kdf.DeriveKey(32, "secret", "salt", "label", &shortKey));
  EXPECT_EQ(longKey.size(), 64u);
  // The length does not enter the derivation, so a shorter key is a prefix of a longer one made
  // from the same inputs. Keys that must be independent need different labels or salts.
  EXPECT_EQ(longKey.substr(0, 32), shortKey);

  std::string largest;
  // HKDF numbers its blocks with one byte starting at 1, so the limit is 255 * 32 = 8160 bytes;
  // 8161 would need block 256.
  EXPECT_TRUE(kdf.DeriveKey(HkdfSha256::kMaxLength, "secret", "salt", "label", &largest));
  EXPECT_EQ(largest.size(), 8160u);
  std::string out = "untouched";
  EXPECT_FALSE(kdf.DeriveKey(8161, "secret", "salt", "label", &out));
  EXPECT_EQ(out, "untouched");
  EXPECT_FALSE(kdf.DeriveKey(32, "secret", "salt", "label", nullptr));
}

// --- X25519 --------------------------------------------------------------------------------

struct X25519Vector {
  const char* name;
  std::string scalar, peer, shared;
};

TEST(CryptoTest, X25519MatchesPublishedVectors) {
  // The first scalar starts with a5, whose low three bits are not clear, so matching its row needs
  // the scalar clamped as RFC 7748 says. The second peer ends in 93, whose top bit has to be
  // masked off before use.
  const X25519Vector vectors[] = {
      {"RFC 7748 5.2 first",
       FromHex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"),
       FromHex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c"),
       FromHex("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552")},
      {"RFC 7748 5.2 second",
       FromHex("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d"),
       FromHex("e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493"),
       FromHex("95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957")},
      {"RFC 7748 6.1 Alice",
       FromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"),
       FromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"),
       FromHex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742")},
      {"RFC 7748 6.1 Bob",
       FromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"),
       FromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"),
       FromHex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742")},
  };
  for (const X25519Vector& v : vectors) {
    X25519KeyAgreement agreement;
    ASSERT_TRUE(agreement.ImportPrivateKey(v.scalar)) << v.name;
    std::string shared;
    ASSERT_TRUE(agreement.Agree(v.peer, &shared)) << v.name;
    EXPECT_EQ(ToHex(shared), ToHex(v.shared)) << v.name;
  }

  // RFC 7748 6.1: the public values of Alice's and Bob's keys.
  X25519KeyAgreement alice;
  // The indexes depend on the table order: row 2 is Alice and row 3 is Bob. Each row's peer is the
  // other side's public value, so the key derived from one row is looked up in the other.
  ASSERT_TRUE(alice.ImportPrivateKey(vectors[2].scalar));
  EXPECT_EQ(ToHex(alice.PublicKey()), ToHex(vectors[3].peer));
  X25519KeyAgreement bob;
  ASSERT_TRUE(bob.ImportPrivateKey(vectors[3].scalar));
  EXPECT_EQ(ToHex(bob.PublicKey()), ToHex(vectors[2].peer));
}

TEST(CryptoTest, X25519GeneratedKeysAgree) {
  X25519KeyAgreement alice;
  X25519KeyAgreement bob;
  // Before a key is generated or imported, the public key is the empty string.
  EXPECT_EQ(alice.PublicKey(), "");
  ASSERT_TRUE(alice.GenerateKeyPair());
  ASSERT_TRUE(bob.GenerateKeyPair());
  EXPECT_EQ(alice.PublicKey().size(), 32u);
  EXPECT_NE(alice.PublicKey(), bob.PublicKey());

  std::string aliceSecret;
  std::string bobSecret;
  ASSERT_TRUE(alice.Agree(bob.PublicKey(), &aliceSecret));
  ASSERT_TRUE(bob.Agree(alice.PublicKey(), &bobSecret));
  EXPECT_EQ(aliceSecret.size(), 32u);
  EXPECT_EQ(aliceSecret, bobSecret);

  // Copied before the next call, because generating again replaces the pair. A peer that still
  // holds the old public key would no longer reach the same secret.
  const std::string before = alice.PublicKey();
  ASSERT_TRUE(alice.GenerateKeyPair());
  EXPECT_NE(alice.PublicKey(), before);
}

TEST(CryptoTest, X25519RefusesBadPeersAndMissingKeys) {
  X25519KeyAgreement withoutKey;
  std::string out = "untouched";
  // The peer has a valid length here, so the refusal comes from the missing private key.
  EXPECT_FALSE(withoutKey.Agree(std::string(32, '\x09'), &out));
  EXPECT_EQ(out, "untouched");

  X25519KeyAgreement agreement;
  ASSERT_TRUE(agreement.GenerateKeyPair());
  struct Case {
    const char* what;
    std::string peer;
  };
  // The coordinate is little-endian, so setting byte 0 makes the value 1. That point has a small
  // order which divides the clamped scalar, so the shared secret would be zero whatever the
  // private key is, and Agree has to refuse it.
  std::string one(32, '\0');
  one[0] = 1;
  const Case cases[] = {
      {"31-byte peer", std::string(31, '\x09')},
      {"33-byte peer", std::string(33, '\x09')},
      {"empty peer", ""},
      {"all-zero peer", std::string(32, '\0')},
      {"small-order peer 1", one},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(agreement.Agree(c.peer, &out)) << c.what;
    EXPECT_EQ(out, "untouched") << c.what;
  }
  // The public key of the object without a key is empty, so the peer has 0 + 32 bytes and its
  // length is accepted; the null output remains as a reason to refuse.
  EXPECT_FALSE(agreement.Agree(withoutKey.PublicKey() + std::string(32, '\x09'), nullptr));

  X25519KeyAgreement imported;
  // A refused import leaves the object without a key, as the empty public key shows.
  EXPECT_FALSE(imported.ImportPrivateKey(std::string(31, 'k')));
  EXPECT_EQ(imported.PublicKey(), "");
}

// --- Ed25519 -------------------------------------------------------------------------------

struct Ed25519Vector {
  const char* name;
  std::string publicKey, message, signature;
};

const std::vector<Ed25519Vector>& Ed25519Vectors() {
  // The first message is empty, which is valid for Ed25519: the signature then covers no message
  // bytes and still has to verify.
  static const std::vector<Ed25519Vector> vectors = {
      {"RFC 8032 test 1",
       FromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"), "",
       FromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bac"
               "c61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b")},
      {"RFC 8032 test 2",
       FromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"), FromHex("72"),
       FromHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e"
               "458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00")},
      {"RFC 8032 test 3",
       FromHex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025"), FromHex("af82"),
       FromHex("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290"
               "ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a")},
  };
  return vectors;
}

TEST(CryptoTest, Ed25519AcceptsPublishedSignatures) {
  for (const Ed25519Vector& v : Ed25519Vectors()) {
    // The constructor reports nothing about the key; an unusable one shows only as false from
    // Verify. Verify takes the signature first and the message second, and as both are strings,
    // swapping them would still compile.
    const Ed25519Verifier verifier(v.publicKey);
    EXPECT_TRUE(verifier.Verify(v.signature, v.message)) << v.name;
  }
}

TEST(CryptoTest, Ed25519RefusesEverythingElse) {
  const auto& vectors = Ed25519Vectors();
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const Ed25519Vector& v = vectors[i];
    // Takes the next vector and wraps around at the end, so i = 2 pairs with vector 0. The key is
    // thus well formed and simply belongs to another signer.
    const Ed25519Vector& other = vectors[(i + 1) % vectors.size()];
    std::string badSignature = v.signature;
    // Byte 10 lies in the first 32 bytes of the signature, which encode the point R; the length
    // stays 64, so the size check alone cannot refuse it.
    badSignature[10] = static_cast<char>(badSignature[10] ^ 0x20);
    struct Case {
      const char* what;
      std::string key, signature, message;
    };
    const Case cases[] = {
        {"signature changed", v.publicKey, badSignature, v.message},
        {"message changed", v.publicKey, v.signature, v.message + "x"},
        {"another key", other.publicKey, v.signature, v.message},
        {"empty key", "", v.signature, v.message},
        {"31-byte key", v.publicKey.substr(1), v.signature, v.message},
        {"63-byte signature", v.publicKey, v.signature.substr(0, 63), v.message},
        {"65-byte signature", v.publicKey, v.signature + "x", v.message},
        {"empty signature", v.publicKey, "", v.message},
    };
    for (const Case& c : cases) {
      EXPECT_FALSE(Ed25519Verifier(c.key).Verify(c.signature, c.message))
          << v.name << ": " << c.what;
    }
  }
  // A verifier built without a key refuses even a genuine signature.
  EXPECT_FALSE(Ed25519Verifier().Verify(vectors[0].signature, vectors[0].message));
}

// --- Sharing between threads ---------------------------------------------------------------

TEST(CryptoTest, StatelessHelpersServeSeveralThreadsAtOnce) {
  const ChaCha20Poly1305Cipher cipher;
  const HkdfSha256 kdf;
  const SystemRandomSource random;
  std::vector<std::thread> threads;
  // One counter for each thread. No two threads write the same element, so no lock is needed, and
  // the values are read only after the joins.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while earlier threads are running; the
    // shared objects are captured by reference and outlive the threads.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        std::string key, nonce, sealed, opened;
        // The text differs by thread and round, so state mixed up between threads would show as a
        // wrong plaintext.
        const std::string plaintext =
            "thread " + std::to_string(t) + " round " + std::to_string(round);
        // The order matters: the fresh nonce is also the salt of the derivation, so a round gets
        // its own key, and && stops at the first step that fails.
        const bool ok = random.RandomBytes(12, &nonce) &&
                        kdf.DeriveKey(32, "secret", nonce, "label", &key) &&
                        cipher.Seal(key, nonce, "ad", plaintext, &sealed) &&
                        cipher.Open(key, nonce, "ad", sealed, &opened) && opened == plaintext;
        if (!ok) ++failures[t];
      }
    });
  }
  // The joins must come before failures is read and before the captured objects go out of scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
