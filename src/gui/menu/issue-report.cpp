/*
 * Prepares the parts of an issue report: the configuration as HTML with its secrets taken out, the
 * message's HTML with its fonts changed, and the statistics request as JSON. The functions share
 * no state and work on copies, so the caller's data stays unchanged.
 */
#include "gui/menu/issue-report.h"

#include <QRegularExpression>

#include <json/writer.h>

#include "common/foundation/system-reports.h"
#include "common/foundation/system-utils.h"
#include "gui/app/config-manager.h"

namespace {

// The copy keeps no secret: passwords go, the session and the XSRF token become log tails, and
// a secret of an unexpected type goes too rather than being written whole.
void StripSecrets(Json::Value& copy) {
  if (!copy.isObject()) return;
  for (const char* section : {"server", "proxy"}) {
    if (!copy.isMember(section) || !copy[section].isObject()) continue;
    Json::Value& members = copy[section];
    // The names come as a separate list, so members can be removed during the loop.
    for (const std::string& key : members.getMemberNames()) {
      if (!ConfigManager::IsSecretSetting(section, key)) continue;
      const bool tail = key == "user_session" || key == "xsrf_token";
      if (tail && members[key].isString()) {
        members[key] = TokenTailForLog(members[key].asString());
      } else {
        members.removeMember(key);
      }
    }
  }
}

}  // namespace

QString ConfigurationReportOf(const Json::Value& document) {
  Json::Value copy = document;
  StripSecrets(copy);
  Json::StreamWriterBuilder writer;
  writer["commentStyle"] = "None";
  writer["indentation"] = "  ";
  QString text = QString::fromStdString(Json::writeString(writer, copy));
  // The writer escapes newlines inside strings, so those replaced here are its own line breaks.
  text.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
  return QStringLiteral("<b>Config file: </b><br/>") + text;
}

QString ReportMessageHtml(QString html) {
  static const QRegularExpression kFamily(QStringLiteral("font-family:'[^']*'"));
  // Only the number changes and the unit after it stays: font-size:15px becomes font-size:9px.
  html.replace(QLatin1String("font-size:15"), QLatin1String("font-size:9"));
  html.replace(kFamily, QStringLiteral("font-family:'Arial'"));
  return html;
}

Json::Value ReportStatistics() {
  Json::Value message(Json::objectValue);
  message["type"] = "send_statistics";
  // This access creates the member inside message, so what is set through the reference is part of
  // the returned value.
  Json::Value& data = message["data"];
  data["type"] = "report_issue";
  data["data"]["os"] = "Linux";
  data["data"]["os_version"] = GetOsVersionText();
  data["data"]["vn_version"] = kClientVersion;
  return message;
}
