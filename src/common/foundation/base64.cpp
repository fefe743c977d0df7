/*
 * Turns byte strings into padded base64 text and back. Both directions rest on one alphabet: the
 * encoder indexes it with 6-bit values, and the decoder looks bytes up in a reverse table built
 * from it at compile time, so the two cannot drift apart. Neither class keeps state between calls.
 */
#include "common/foundation/base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kSkip = -1;

// Indexed by the unsigned byte value: 'A' gives 0, '/' gives 63, and bytes outside the alphabet,
// '=' included, give kSkip.
constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
  std::array<std::int8_t, 256> table{};
  for (auto& value : table) value = kSkip;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = std::int8_t(i);
  return table;
}

constexpr std::array<std::int8_t, 256> kDecodeTable = MakeDecodeTable();

}  // namespace

void StandardBase64Encoder::Base64Encode(const std::string& input, std::string* output) const {
  if (output == nullptr) return;
  // Cleared before input is read, so input and *output must be different strings.
  output->clear();
  output->reserve((input.size() + 2) / 3 * 4);

  // Without the unsigned cast a byte of 128 or more could turn negative and spread its sign bits
  // over the neighbouring bytes of the group.
  const auto byteAt = [&input](std::size_t i) { return static_cast<unsigned char>(input[i]); };
  std::size_t i = 0;
  for (; i + 3 <= input.size(); i += 3) {
    // "Man" is 0x4D616E, cut into 19, 22, 5 and 46, which gives "TWFu".
    const std::uint32_t group = (byteAt(i) << 16) | (byteAt(i + 1) << 8) | byteAt(i + 2);
    output->push_back(kAlphabet[(group >> 18) & 0x3F]);
    output->push_back(kAlphabet[(group >> 12) & 0x3F]);
    output->push_back(kAlphabet[(group >> 6) & 0x3F]);
    output->push_back(kAlphabet[group & 0x3F]);
  }

  // 0, 1 or 2 bytes remain. The missing low bits are zero and "=" fills the text up to four
  // characters: "M" gives "TQ==".
  const std::size_t left = input.size() - i;
  if (left == 1) {
    const std::uint32_t group = byteAt(i) << 16;
    output->push_back(kAlphabet[(group >> 18) & 0x3F]);
    output->push_back(kAlphabet[(group >> 12) & 0x3F]);
    output->append("==");
  } else if (left == 2) {
    const std::uint32_t group = (byteAt(i) << 16) | (byteAt(i + 1) << 8);
    output->push_back(kAlphabet[(group >> 18) & 0x3F]);
    output->push_back(kAlphabet[(group >> 12) & 0x3F]);
    output->push_back(kAlphabet[(group >> 6) & 0x3F]);
    output->push_back('=');
  }
}

void StandardBase64Decoder::Base64Decode(const std::string& input, std::string* output) const {
  if (output == nullptr) return;
  // Written by index into room for the longest result, then cut: a push_back per byte cost
  // more than the decoding itself on long texts (a day of chat history).
  output->resize(input.size() / 4 * 3 + 3);
  // The room suffices because n characters carry at most n * 6 / 8 bytes: 7 characters make 5
  // bytes, and 6 are reserved.
  char* out = output->data();
  std::size_t written = 0;

  // Padding does not end the decoding: it is skipped like any other foreign character.
  std::uint32_t pending = 0;
  int pendingBits = 0;
  for (const char c : input) {
    const std::int8_t value = kDecodeTable[static_cast<unsigned char>(c)];
    if (value == kSkip) continue;
    pending = (pending << 6) | static_cast<std::uint32_t>(value);
    pendingBits += 6;
    // At most 6 bits wait from before, so one character completes at most one byte. For "TQ==" the
    // 12 bits give 'M' and the 4 left over are never written.
    if (pendingBits >= 8) {
      pendingBits -= 8;
      out[written++] = static_cast<char>((pending >> pendingBits) & 0xFF);
      pending &= (1u << pendingBits) - 1;
    }
  }
  output->resize(written);
}
