#include "update-test-support.h"

#include <cstdlib>
#include <filesystem>

#include "common/foundation/json-meta-type.h"
#include "support/test-env.h"
#include "support/widget-app.h"

namespace updatetest {

namespace {

// Outlives every test's own folder; removed when the process ends.
class CertificateFolder {
 public:
  CertificateFolder() {
    char name[] = "/tmp/velnor-update-certificate-XXXXXX";
    // mkdtemp fills in the X's of name in place, so name has to be a writable array and holds the
    // real path afterwards.
    folder_ = mkdtemp(name) ? name : "";
    const testsupport::Certificate made = testsupport::MakeCertificate("repository");
    certificate_ = {folder_ + "/cert.pem", folder_ + "/key.pem"};
    std::filesystem::copy_file(made.certificate, certificate_.certificate);
    std::filesystem::copy_file(made.key, certificate_.key);
  }
  ~CertificateFolder() { std::filesystem::remove_all(folder_); }
  const testsupport::Certificate& Certificate() const { return certificate_; }

 private:
  std::string folder_;
  testsupport::Certificate certificate_;
};

}  // namespace

const testsupport::Certificate& SharedCertificate() {
  static const CertificateFolder folder;
  return folder.Certificate();
}

void PrepareProcess() {
  setenv("VELNOR_EXTRA_CA_CERTS", SharedCertificate().certificate.c_str(), 1);
  testsupport::App();
  RegisterJsonMetaType();
}

Json::Value TextRule(const std::string& target, const std::string& body, int status) {
  Json::Value rule = testsupport::Rule("GET", target, status);
  rule["body"] = body;
  return rule;
}

Json::Value RedirectRule(const std::string& target, const std::string& location) {
  Json::Value rule = testsupport::Rule("GET", target, 302);
  rule["headers"]["Location"] = location;
  return rule;
}

Json::Value StallRule(const std::string& target) {
  Json::Value rule = testsupport::Rule("GET", target, 200);
  rule["stall"] = true;
  return rule;
}

Json::Value Rules(std::initializer_list<Json::Value> rules) {
  // Typed as an array from the start, so an empty list gives [] and not null.
  Json::Value array(Json::arrayValue);
  for (const Json::Value& rule : rules) array.append(rule);
  return array;
}

bool StartUpdaterWithInstaller(updatertest::Updater& updater, std::string* installer,
                               std::string* installFolder) {
  *installer = testsupport::Dirs().root + "/published/installer";
  updatertest::CopyTestInstaller(*installer);
  *installFolder = testsupport::Dirs().root + "/opt/velnor";
  Json::Value key(Json::objectValue);
  key["InstallPath"] = *installFolder;
  // The key is written before Start, so InstallPath is in place when the updater comes up.
  updatertest::WriteUpdaterKey(updater.Places(), key);
  return updater.Start() && updater.WaitReady();
}

std::vector<std::string> Gets(const testsupport::ServerStandin& server) {
  std::vector<std::string> gets;
  for (const Json::Value& request : server.Requests()) {
    gets.push_back(request["method"].asString() + " " + request["target"].asString());
  }
  return gets;
}

}  // namespace updatetest
