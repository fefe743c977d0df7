#pragma once

#include <QString>

#include <json/value.h>

// The widget-free parts of an issue report.

// "<b>Config file: </b><br/>" and `document` as styled JSON (two-blank indent, no comments),
// each of the writer's line ends as "<br/>". Passwords are left out; the session and the XSRF
// token are cut to their log tails; `document` itself is not changed.
QString ConfigurationReportOf(const Json::Value& document);

// The description's HTML as the server takes it: every "font-size:15" made "font-size:9" and
// every quoted font family made Arial.
QString ReportMessageHtml(QString html);

// The "send_statistics" message of a report.
Json::Value ReportStatistics();
