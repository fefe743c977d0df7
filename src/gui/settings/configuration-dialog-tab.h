#pragma once

#include <string>

#include <QString>

#include <json/value.h>

#include "gui/toolkit/themed-widget.h"

// The base of every settings page. A page shows only what change records tell it and answers a
// user action with a partial document {section: {key: value}} on its own
// OutSaveConfigurationSignal; it never writes the configuration and keeps no copy of it.
//
// The contract's operations (Init, ConfigurationUpdated, SaveConfiguration, the signal) are
// declared by each page: the dialog calls every page through its own class.
class ConfigurationDialogTab : public ThemedWidget {
  Q_OBJECT

 public:
  explicit ConfigurationDialogTab(QWidget* parent = nullptr);
};

// One change record {configuration_type, configuration_key, configuration_value} as a page reads
// it: names of another JSON type read as empty, the value as it came (null when absent). It
// refers to the record's value rather than copying it (a list of applications can be long), so
// it lives only as long as the record, inside one ConfigurationUpdated.
struct ChangeRecord {
  explicit ChangeRecord(const Json::Value& record);
  ChangeRecord(const ChangeRecord&) = delete;
  ChangeRecord& operator=(const ChangeRecord&) = delete;

  bool Is(const char* section, const char* key) const {
    return section_ == section && key_ == key;
  }

  std::string section_;
  std::string key_;
  const Json::Value& value_;
};

// Reads of a record's value. Each returns false, and leaves *out alone, for a value of another
// JSON type: a page then ignores the record instead of moving its control.
// A flag: true/false, null (false) and numbers (true when not zero).
bool RecordBool(const Json::Value& value, bool* out);
// A JSON string only.
bool RecordString(const Json::Value& value, std::string* out);
// A JSON integer that is not negative.
bool RecordUnsigned(const Json::Value& value, Json::UInt64* out);

// The page's own rule (surface background, selector `className`) and the common control rules,
// tokens resolved for the active scheme.
QString PageStyleSheet(const QString& className);
// Plain QLabel objects (not their subclasses) as secondary, explanatory text.
QString DescriptionLabelStyleSheet();
