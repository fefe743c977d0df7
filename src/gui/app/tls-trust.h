#pragma once

#include <string>

#include <QSslConfiguration>

// One trust for every HTTPS client of velnor-gui: the system's certificate authorities, plus
// those of the PEM file named by the environment variable VELNOR_EXTRA_CA_CERTS (read once, on
// first use), plus those of the crash reporter's trusted CA file. Peers are always verified;
// nothing else adds trust. Any thread may call these.
class TlsTrust {
 public:
  // The configuration every request of velnor-gui carries (set it on each request: a network
  // access manager reuses its connections, so all its requests must carry the same one).
  static QSslConfiguration Configuration();
  // The crash reporter's extra file; empty removes it. Takes effect for configurations asked
  // for afterwards.
  static void SetCrashReportCaFile(const std::string& path);
};
