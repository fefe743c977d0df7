/*
 * Turns parsed changelog JSON into HTML and ranks version strings, keeping no state between calls.
 * BuildHtml() checks the types of all entries before it renders the first, so one wrong member
 * rejects the whole list and the rendering can read strings without further checks. An entry's
 * HTML is its heading, date and description followed by one section per category. Two fixed
 * colours in it serve as placeholders that Recoloured() replaces.
 */
#include "gui/menu/changelog.h"

#include <QCoreApplication>
#include <QStringList>

namespace changelog {

namespace {

// The context must equal the one in the QT_TRANSLATE_NOOP marks below, or the lookup finds no
// translation.
QString Tr(const char* text) { return QCoreApplication::translate("UpdateWidget", text); }

struct Category {
  const char* title;
  const char* key;
};

// The order here is the order of the sections on the page. The titles are only marked for
// translation; Tr() looks them up at each rendering, so the language in use then applies.
constexpr Category kCategories[] = {{QT_TRANSLATE_NOOP("UpdateWidget", "Added"), "added"},
                                    {QT_TRANSLATE_NOOP("UpdateWidget", "Changed"), "changed"},
                                    {QT_TRANSLATE_NOOP("UpdateWidget", "Deprecated"), "deprecated"},
                                    {QT_TRANSLATE_NOOP("UpdateWidget", "Removed"), "removed"},
                                    {QT_TRANSLATE_NOOP("UpdateWidget", "Fixed"), "fixed"},
                                    {QT_TRANSLATE_NOOP("UpdateWidget", "Security"), "security"}};

QString Escaped(const Json::Value& text) {
  return QString::fromStdString(text.asString()).toHtmlEscaped();
}

bool IsTextOrAbsent(const Json::Value& entry, const char* key) {
  // A member that is present but null is not a string and fails the check.
  return !entry.isMember(key) || entry[key].isString();
}

// The format's types: strings, and arrays of strings for the categories.
bool WellTyped(const Json::Value& entry) {
  if (!entry.isObject()) return false;
  for (const char* key : {"version", "date", "description"}) {
    if (!IsTextOrAbsent(entry, key)) return false;
  }
  for (const Category& category : kCategories) {
    // Categories may be missing, and members outside the format are not looked at.
    if (!entry.isMember(category.key)) continue;
    const Json::Value& items = entry[category.key];
    if (!items.isArray()) return false;
    for (const Json::Value& item : items) {
      if (!item.isString()) return false;
    }
  }
  return true;
}

QString EntryHtml(const Json::Value& entry) {
  QString body;
  const std::string description = entry.get("description", "").asString();
  if (!description.empty()) {
    body += "<div style='display:inline-block;margin-top:15px;'>" +
            Escaped(entry["description"]) + "</div>";
  }
  for (const Category& category : kCategories) {
    body += ChangelogSection(Tr(category.title), category.key, entry);
  }
  const QString version = Escaped(entry.get("version", ""));
  // An entry without a version, or with neither description nor items, yields nothing and is
  // skipped by BuildHtml().
  if (body.isEmpty() || version.isEmpty()) return {};
  return "<div style='display:inline-block;margin-top:15px;'><b>" +
         Tr("New in Velnor %1").arg(version) + "</b></div>" +
         "<div style='display:inline-block;margin-top:3px;color:#888888;font-size:10px;'>" +
         Escaped(entry.get("date", "")) + "</div>" + body;
}

}  // namespace

// Compares the dotted numbers first and the suffixes only if these are equal. The shorter list is
// filled with zeros: "3.10" against "3.9.1" becomes 3.10.0 against 3.9.1, and 10 over 9 gives 3.
// Empty numbers count as "0".
int CompareVersion(const QString& first, const QString& second) {
  const QStringList firstParts = first.split('-');
  const QStringList secondParts = second.split('-');
  QStringList firstNumbers = (firstParts[0].isEmpty() ? QString("0") : firstParts[0]).split('.');
  QStringList secondNumbers =
      (secondParts[0].isEmpty() ? QString("0") : secondParts[0]).split('.');
  while (firstNumbers.size() < secondNumbers.size()) firstNumbers.append("0");
  while (secondNumbers.size() < firstNumbers.size()) secondNumbers.append("0");
  for (qsizetype i = 0; i < firstNumbers.size(); ++i) {
    bool firstOk = false;
    bool secondOk = false;
    const int a = firstNumbers[i].toInt(&firstOk, 10);
    const int b = secondNumbers[i].toInt(&secondOk, 10);
    // A part that is no number matters only if it is reached: "1.x" against "2.0" is already
    // decided by 1 and 2.
    if (!firstOk || !secondOk) return 0;
    if (a != b) return a < b ? 1 : 3;
  }
  const bool firstSuffix = firstParts.size() > 1;
  const bool secondSuffix = secondParts.size() > 1;
  if (firstSuffix != secondSuffix) return firstSuffix ? 1 : 3;
  if (!firstSuffix) return 2;
  // Suffixes rank as text, not by number: "rc10" comes before "rc9" because "1" sorts before "9".
  const int order = QString::compare(firstParts[1], secondParts[1], Qt::CaseInsensitive);
  return order == 0 ? 2 : (order < 0 ? 1 : 3);
}

bool IsSnapshotVersion(const QString& version) {
  const QStringList parts = version.split('-');
  // Case matters here, and only the part up to a second dash is tested.
  return parts.size() > 1 && parts[1] == QLatin1String("SNAPSHOT");
}

// The items are escaped but the title goes in as it stands, so callers must pass text that is
// valid as HTML.
QString ChangelogSection(const QString& title, const std::string& key, const Json::Value& entry) {
  if (!entry.isObject() || !entry.isMember(key)) return {};
  const Json::Value& items = entry[key];
  if (!items.isArray() || items.empty()) return {};
  QString section = "<div style='display:inline-block;margin-top:15px;font-weight:bold;'>" +
                    title + "</div><table style='border:none;margin-top:5px;'>";
  for (const Json::Value& item : items) {
    section += "<tr style='border:none;'><td style='border:none;padding-top:6px'>&#8226;</td>"
               "<td style='border:none;'><div style='display:inline-block;margin-left:5px;"
               "color:#333333;'>" +
               Escaped(item) + "</div></td></tr>";
  }
  return section + "</table>";
}

bool BuildHtml(const Json::Value& root, QString* html) {
  html->clear();
  if (!root.isArray() || root.empty()) return false;
  for (const Json::Value& entry : root) {
    if (!WellTyped(entry)) return false;
  }
  // The root is not empty here, so the unsigned subtraction cannot wrap.
  const Json::ArrayIndex last = root.size() - 1;
  for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
    const QString entry = EntryHtml(root[i]);
    if (entry.isEmpty()) continue;
    *html += entry;
    if (i != last) *html += "<hr style='margin-top:15px;'>";
  }
  // Success means that the types were right; the HTML is still empty if every entry was skipped.
  return true;
}

QString Recoloured(QString html, const QString& secondary, const QString& primary) {
  // Both colours must stay spelled exactly as in EntryHtml() and ChangelogSection(), or the light
  // ones remain.
  html.replace("#888888", secondary, Qt::CaseSensitive);
  html.replace("#333333", primary, Qt::CaseSensitive);
  return html;
}

}  // namespace changelog
