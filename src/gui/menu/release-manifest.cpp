/*
 * Reads the release description through one table: each member has its target, the log line for an
 * empty value and whether it must fit a file name. The loop goes in table order and stops at the
 * first failure. Targets are written along the way, so after false the manifest may be partly
 * filled.
 */
#include "gui/menu/release-manifest.h"

#include <QRegularExpression>

#include <json/value.h>

#include "common/foundation/json-checked.h"

namespace {

constexpr char kParseError[] = "Update dialog: release.json parse error.";

// Name, version and architecture make a file name in a shared folder.
bool IsFileNamePart(const QString& text) {
  // Slashes and spaces are outside the set: "1.2.0-rc1" passes, "1.2/0" does not.
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
  return pattern.match(text).hasMatch();
}

}  // namespace

bool ParseReleaseManifest(std::string_view body, ReleaseManifest* manifest, std::string* failure) {
  Json::Value root;
  if (!ParseJsonText(body, &root) || !root.isObject()) {
    *failure = kParseError;
    return false;
  }
  JsonFields fields(root);
  const struct {
    const char* name;
    QString* target;
    const char* emptyLine;
    bool fileNamePart;
  } members[] = {
      {"name", &manifest->name, "Update dialog: Name in release.json is empty.", true},
      {"version", &manifest->version, "Update dialog: Version in release.json is empty.", true},
      {"arch", &manifest->arch, "Update dialog: Arch in release.json is empty.", true},
      {"url", &manifest->installerUrl, "Update dialog: URL in release.json is empty.", false},
      {"sha256", &manifest->sha256Url, nullptr, false},
  };
  for (const auto& member : members) {
    const std::string text = fields.String(member.name, JsonPresence::kOptional);
    *member.target = QString::fromStdString(text);
    // An empty text skips the pattern, which wants at least one character, and so gets its own log
    // line below.
    if (!fields.Ok() || (member.fileNamePart && !text.empty() && !IsFileNamePart(*member.target))) {
      *failure = kParseError;
      return false;
    }
    if (member.emptyLine && text.empty()) {
      *failure = member.emptyLine;
      return false;
    }
  }
  return true;
}
