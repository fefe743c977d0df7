#pragma once

#include <string>

#include <QString>

#include <json/value.h>

// The update page's reading of "changelog.json" and its version comparison, free of widgets.
namespace changelog {

// 0 not comparable, 1 first older, 2 equal, 3 first newer. A suffix after "-" ranks a version
// earlier than the same numbers without one; two suffixes compare as text, ignoring case.
int CompareVersion(const QString& first, const QString& second);
// Whether the version's suffix is exactly "SNAPSHOT".
bool IsSnapshotVersion(const QString& version);

// One category of one entry; empty when the entry has no items under `key`. Items are escaped.
QString ChangelogSection(const QString& title, const std::string& key, const Json::Value& entry);
// The HTML of every entry that has a version and a body, in array order. False, with `html`
// emptied, when the root is not a non-empty array or a member has another JSON type than the
// format's.
bool BuildHtml(const Json::Value& root, QString* html);
// The HTML in the given scheme's colours (the built HTML carries the light placeholders).
QString Recoloured(QString html, const QString& secondary, const QString& primary);

}  // namespace changelog
