/*
 * Runs the openssl tool to write a key and a self-signed certificate, and lets a scope name the
 * trusted file through the SSL_CERT_FILE variable.
 */
#include "support/certificates.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/test-env.h"

namespace testsupport {

Certificate MakeCertificate(const std::string& name, const std::string& altName) {
  const std::string base = Dirs().root + "/" + name;
  Certificate made{base + "-cert.pem", base + "-key.pem"};
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=velnor-test -addext subjectAltName=" +
      altName + " -keyout '" + made.key + "' -out '" + made.certificate + "' >/dev/null 2>&1";
  // A failure is recorded without stopping the test, so the paths are returned even when no files
  // were written.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return made;
}

TrustOnly::TrustOnly(const std::string& file) {
  setenv("SSL_CERT_FILE", file.c_str(), 1);
}

TrustOnly::~TrustOnly() {
  unsetenv("SSL_CERT_FILE");
}

}  // namespace testsupport
