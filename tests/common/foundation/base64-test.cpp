/*
 * Checks the Base64 encoder and decoder, first apart against fixed tables and then together in a
 * round trip. The encoder is held to the padded standard alphabet, while the decoder is lenient
 * and drops characters it does not know. Both replace the old content of the output string, and a
 * null output is ignored.
 */
#include "common/foundation/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

struct EncodeCase {
  std::string input;
  std::string encoded;
};

TEST(Base64Test, EncodesWithPadding) {
  // "A" is 01000001: the six-bit groups 010000 and 01(0000) both give Q, and "==" fills the block
  // of four. The s suffix keeps an input with NUL bytes from ending at the first one.
  const EncodeCase cases[] = {
      {"", ""},
      {"A", "QQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"abcd", "YWJjZA=="},
      {"abcdef", "YWJjZGVm"},
      {"\0"s, "AA=="},
      {"\0\0\0"s, "AAAA"},
      {"\xff\xfe\xfd", "//79"},  // bytes are taken as unsigned
      {"\xfb\xff", "+/8="},
      {"Man is", "TWFuIGlz"},
  };
  const StandardBase64Encoder encoder;
  for (const auto& c : cases) {
    std::string out = "previous";
    encoder.Base64Encode(c.input, &out);
    EXPECT_EQ(out, c.encoded) << "input of " << c.input.size() << " bytes";
  }
}

struct DecodeCase {
  std::string input;
  std::string decoded;
};

TEST(Base64Test, DecodesAnyInputSkippingForeignCharacters) {
  // In "QQ==QQ==" four times 010000 join to 01000001 00000100 00010000, which is 41 04 10.
  const DecodeCase cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QQ", "A"},
      {"Q Q", "A"},
      {"Q", ""},  // six bits make no byte
      {"YWJj\nZGVm", "abcdef"},
      {"YWJj\r\n ZGVm\t", "abcdef"},
      {"=", ""},
      {"-_", ""},
      {"QQ==QQ==", "\x41\x04\x10"},  // "=" does not restart the decoding
      {"Y\x80W\xffJj", "abc"},       // bytes of 128 and above are skipped
      {"YW*J.j", "abc"},
      {"//79", "\xff\xfe\xfd"},
      {"+/8=", "\xfb\xff"},
      {"AAAA", "\0\0\0"s},
      {"TWFuIGlz", "Man is"},
  };
  const StandardBase64Decoder decoder;
  for (const auto& c : cases) {
    std::string out = "previous";
    decoder.Base64Decode(c.input, &out);
    EXPECT_EQ(out, c.decoded) << "input \"" << c.input << "\"";
  }
}

TEST(Base64Test, EveryByteValueSurvivesARoundTrip) {
  const StandardBase64Encoder encoder;
  const StandardBase64Decoder decoder;
  for (int length = 0; length <= 258; ++length) {
    std::string input;
    // 7 is odd, so 256 steps in a row hit each byte value once; lengths 256 to 258 do this with
    // each remainder modulo 3.
    for (int i = 0; i < length; ++i) input.push_back(static_cast<char>((i * 7 + length) & 0xFF));
    std::string encoded;
    std::string decoded;
    encoder.Base64Encode(input, &encoded);
    // Rounds up to whole blocks: 4 bytes give 6 / 3 * 4 = 8 characters.
    EXPECT_EQ(encoded.size(), static_cast<std::size_t>((length + 2) / 3 * 4));
    EXPECT_EQ(encoded.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    decoder.Base64Decode(encoded, &decoded);
    EXPECT_EQ(decoded, input) << "length " << length;
  }
}

TEST(Base64Test, NullOutputDoesNothing) {
  const StandardBase64Encoder encoder;
  const StandardBase64Decoder decoder;
  encoder.Base64Encode("abc", nullptr);
  decoder.Base64Decode("YWJj", nullptr);
  const Base64Encoder& asInterface = encoder;
  std::string out;
  asInterface.Base64Encode("abc", &out);
  EXPECT_EQ(out, "YWJj");
}

}  // namespace
