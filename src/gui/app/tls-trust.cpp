/*
 * Builds one TLS configuration on first demand, keeps it behind a mutex and hands out copies.
 * Naming a different crash report file drops the kept one, so the next request for a configuration
 * reads both PEM files again. Copies handed out earlier keep the authorities they had.
 */
#include "gui/app/tls-trust.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include <QSslCertificate>

#include "common/foundation/log-message.h"

namespace {

std::mutex g_mutex;                            // guards the three values below
std::optional<std::string> g_environmentFile;  // read once
std::string g_crashReportFile;
std::optional<QSslConfiguration> g_configuration;  // built on demand, dropped on change

// A file that yields no certificate is logged and adds nothing, so the system's authorities still
// apply. Runs with g_mutex held by the caller.
QList<QSslCertificate> ReadPem(const std::string& path) {
  const auto certificates = QSslCertificate::fromPath(QString::fromStdString(path), QSsl::Pem,
                                                      QSslCertificate::PatternSyntax::FixedString);
  if (certificates.isEmpty()) {
    VLOG(kLogError) << "TlsTrust: no certificate could be read from " << path;
  }
  return certificates;
}

}  // namespace

QSslConfiguration TlsTrust::Configuration() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_environmentFile) {
    const char* value = std::getenv("VELNOR_EXTRA_CA_CERTS");
    // An unset variable is stored as empty text, which fills the optional and so ends further
    // lookups.
    g_environmentFile = value != nullptr ? std::string(value) : std::string();
  }
  if (!g_configuration) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Adding certificates ends the on-demand loading of the system's: list them explicitly.
    QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
    if (!g_environmentFile->empty()) authorities += ReadPem(*g_environmentFile);
    if (!g_crashReportFile.empty()) authorities += ReadPem(g_crashReportFile);
    configuration.setCaCertificates(authorities);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    g_configuration = configuration;
  }
  return *g_configuration;
}

void TlsTrust::SetCrashReportCaFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Compares paths only: new contents under an unchanged path do not cause a rebuild.
  if (path == g_crashReportFile) return;
  g_crashReportFile = path;
  g_configuration.reset();
}
