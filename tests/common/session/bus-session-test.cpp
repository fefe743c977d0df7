/*
 * Checks the parts of the client's session layer that need no server: the nonce layout, strict
 * base64, the verification key, and the state before a session exists. The first two are static
 * calls; the others use a fresh BusSession, which must refuse to seal or open until it has
 * accepted a signed answer.
 */
#include <gtest/gtest.h>

#include "common/session/bus-session.h"

namespace {

TEST(BusSessionTest, NonceHoldsTheNumberBigEndianAfterFourZeroBytes) {
  const std::string nonce = BusSession::Nonce(0x0102030405060708ull);
  // The length is given because the literal starts with zero bytes; without it the string would
  // end at the first one and be empty.
  EXPECT_EQ(nonce, std::string("\0\0\0\0\x01\x02\x03\x04\x05\x06\x07\x08", 12));
  EXPECT_EQ(BusSession::Nonce(0), std::string(12, '\0'));
}

TEST(BusSessionTest, StrictBase64) {
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  };
  const Case cases[] = {
      {"", true, ""},
      {"AA==", true, std::string(1, '\0')},
      {"AP8Q", true, std::string("\x00\xff\x10", 3)},
      {"AP8", false, ""},     // not a multiple of 4
      {"AP8Q\n", false, ""},  // white space
      {"A P8Q", false, ""},
      {"AB==", false, ""},  // stray bits in the padding
      {"AA=A", false, ""},
      {"-_8Q", false, ""},  // the URL alphabet
      {"AA===", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string bytes = "untouched";
    EXPECT_EQ(BusSession::DecodeStrictBase64(c.text, &bytes), c.ok);
    // After a refusal the content of bytes is left unchecked. For the empty text, which is valid,
    // "untouched" must have been cleared.
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

TEST(BusSessionTest, VerificationKeyMustBeTheTextOf32Bytes) {
  BusSession session;
  EXPECT_TRUE(session.SetVerificationKey("dRl7o0oFAXKGNAMaaCDspwtBrauhnE4FfCy2UhbGAVM="));
  // Still 44 characters, but two padding signs leave room for only 31 bytes.
  EXPECT_FALSE(session.SetVerificationKey("dRl7o0oFAXKGNAMaaCDspwtBrauhnE4FfCy2UhbGAV=="));
  EXPECT_FALSE(session.SetVerificationKey("AAAA"));
  EXPECT_FALSE(session.SetVerificationKey(""));
}

TEST(BusSessionTest, NothingSealsOrOpensBeforeTheSession) {
  BusSession session;
  Json::Value sealed;
  Json::Value inner(Json::objectValue);
  EXPECT_FALSE(session.IsEstablished());
  EXPECT_FALSE(session.Seal(inner, &sealed));
  Json::Value body;
  ASSERT_TRUE(session.BuildRequest(&body));
  // 32 bytes make 11 groups of up to three, at 4 characters each: 44.
  EXPECT_EQ(body["key"].asString().size(), 44u);
  Json::Value answer;
  answer["session"]["key"] = body["key"];
  answer["session"]["signature"] = std::string(88, 'A');
  EXPECT_FALSE(session.Accept(answer));  // nobody signed it
  EXPECT_FALSE(session.Accept(Json::Value()));
  EXPECT_FALSE(session.Accept(Json::Value("session")));
  Json::Value opened;
  sealed["n"] = 0;
  sealed["d"] = "AAAAAAAAAAAAAAAAAAAAAA==";
  EXPECT_FALSE(session.Open(sealed, &opened));
}

}  // namespace
