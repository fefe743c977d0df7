#pragma once

#include <string>

namespace testsupport {

// A self-signed certificate made for a test with the openssl tool, in the test's folder.
struct Certificate {
  std::string certificate;  // PEM
  std::string key;          // PEM
};

// `altName` is the subjectAltName, such as "IP:127.0.0.1" or "DNS:elsewhere.example"; `name`
// tells the files of one test apart. A failure fails the running test.
Certificate MakeCertificate(const std::string& name, const std::string& altName = "IP:127.0.0.1");

// Points OpenSSL's default trust store at one file while it lives.
class TrustOnly {
 public:
  explicit TrustOnly(const std::string& file);
  ~TrustOnly();
  TrustOnly(const TrustOnly&) = delete;
  TrustOnly& operator=(const TrustOnly&) = delete;
};

}  // namespace testsupport
