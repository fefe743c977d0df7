// The configuration document and its change records come from velnor-core: whatever JSON a
// record or a document holds, the mirror stores what it understands, refuses the rest with a
// log line, and answers every read of it, secrets left out where asked, without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QCoreApplication>

#include "common/foundation/pipe-frame.h"
#include "gui/app/config-manager.h"
#include "fuzz-support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::PrivateFolder();
  static int argc = 1;
  static char name[] = "config_document_fuzzer";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json::Value value;
  if (!ParseJsonBody(data, size, &value)) return 0;
  ConfigManager* mirror = ConfigManager::Instance();
  // As a change record of the core's.
  mirror->ApplySetting(value);
  // As a document: merged into the mirror's, and shown in a log line without its secrets.
  Json::Value merged = mirror->Configuration();
  ConfigManager::MergeJsonObjects(merged, value);
  const Json::Value shown = ConfigManager::WithoutSecrets(value);
  if (value.isObject() && !shown.isObject()) std::abort();
  // Every setting the input names is read as the interface reads it.
  if (value.isObject()) {
    for (const std::string& section : value.getMemberNames()) {
      const Json::Value& members = value[section];
      if (!members.isObject()) continue;
      for (const std::string& key : members.getMemberNames()) {
        mirror->Setting(section, key);
        mirror->BoolSetting(section, key);
        mirror->TextSetting(section, key);
        if (ConfigManager::IsSecretSetting(section, key) && shown[section].isMember(key)) {
          std::abort();
        }
      }
    }
  }
  return 0;
}
