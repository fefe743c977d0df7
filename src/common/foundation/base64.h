#pragma once

#include <string>

// Base64 of the standard alphabet (A-Z, a-z, 0-9, "+", "/"), padded with "=", on one line.
// Byte strings travel as std::string (any byte value, NUL included).
class Base64Encoder {
 public:
  virtual ~Base64Encoder() = default;
  // Clears *output and writes the encoded form of input; a null output does nothing.
  virtual void Base64Encode(const std::string& input, std::string* output) const = 0;
};

class Base64Decoder {
 public:
  virtual ~Base64Decoder() = default;
  // Clears *output and writes the decoded bytes; never fails. Characters outside the alphabet
  // ("=", white space, "-", "_", bytes of 128 and above) are skipped, and bits that do not make
  // a whole byte at the end are dropped. A null output does nothing.
  virtual void Base64Decode(const std::string& input, std::string* output) const = 0;
};

class StandardBase64Encoder final : public Base64Encoder {
 public:
  void Base64Encode(const std::string& input, std::string* output) const override;
};

class StandardBase64Decoder final : public Base64Decoder {
 public:
  void Base64Decode(const std::string& input, std::string* output) const override;
};
