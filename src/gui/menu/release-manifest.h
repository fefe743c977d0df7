#pragma once

#include <string>
#include <string_view>

#include <QString>

// What the update repository's "release.json" says of the newest release.
struct ReleaseManifest {
  QString name;
  QString version;
  QString arch;
  QString installerUrl;
  QString sha256Url;  // may be empty
};

// Reads "release.json". False, with the log line to write in `failure`, for a body that is not
// a JSON object, a member that is not a text, a name, version or architecture that cannot be part
// of a file name (they name the installer in a shared folder), or an empty name, version,
// architecture or installer address.
bool ParseReleaseManifest(std::string_view body, ReleaseManifest* manifest, std::string* failure);
