#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <json/value.h>

// The machine settings store: the machine-wide values that the Windows design keeps in the
// registry, kept in one JSON file, "<program data folder>registry.json" (see folders.h).
//
// The file is one JSON object. Its members are full key paths that begin with the hive's name;
// each is an object of value name -> value. String values are JSON strings, 32-bit (DWORD)
// values are JSON numbers from 0 to 4294967295:
//   {
//     "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velnor": { "SoftwareSASGenerationBefore": 4294967295 },
//     "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Velnor\\Updater": { "Version": "3.7.2" }
//   }
// Key paths and value names are compared exactly (case matters). Peers written in other
// languages may read and write the file by the same rules.
//
// Every change locks "registry.json.lock" beside the store with flock(LOCK_EX), reads the store
// again, applies the change and writes the whole store through a temporary file and a rename;
// so writers in several processes never lose each other's values, and readers (which take no
// lock) always see a whole store. A store that does not parse is kept as "registry.json.bad"
// and the next change starts a new one. Writing needs write access to the program data folder
// (root when it is /var/lib/Velnor); without it changes fail and nothing is touched.
// Failures are reported by the result and logged; nothing throws.
class MachineSettings {
 public:
  static constexpr const char* kLocalMachine = "HKEY_LOCAL_MACHINE";

  // The machine's store, resolved on each call (it follows VELNOR_SYSTEM_DATA_DIR).
  MachineSettings() = default;
  // Another store file.
  explicit MachineSettings(std::string path) : path_(std::move(path)) {}

  // False when the store, the key or the value is missing, or the value has another type.
  bool ReadDword(const std::string& key, const std::string& name, uint32_t& value) const;
  bool ReadString(const std::string& key, const std::string& name, std::string& value) const;
  bool ValueExists(const std::string& key, const std::string& name) const;

  // Create the key when needed.
  bool WriteDword(const std::string& key, const std::string& name, uint32_t value);
  bool WriteString(const std::string& key, const std::string& name, const std::string& value);
  // True when the value is absent afterwards; `existed` (when given) tells whether it was there.
  // The key stays, as an empty object when it held nothing else.
  bool DeleteValue(const std::string& key, const std::string& name, bool* existed = nullptr);
  // Removes the key with its values; a missing key counts as success.
  bool DeleteKey(const std::string& key);

  // Applies `change` to the whole store (an object) under the lock and writes it when `change`
  // returns true. For several values that must change together.
  bool Update(const std::function<bool(Json::Value& store)>& change);

  // The store file; empty when the program data folder cannot be resolved or created.
  std::string Path() const;

 private:
  bool ReadValue(const std::string& key, const std::string& name, Json::Value& value) const;

  std::string path_;
};
