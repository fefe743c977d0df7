// The meeting, issue report and rating actions: each answers with one status named after its
// action, carrying the request's result document unchanged.
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/account/profile-manager-request.h"

// ---- The actions ----

ResultCallback ProfileManagerRequest::PassOn(const char* word) {
  return [this, word](const Json::Value& result) { Emit(word, result); };
}

void ProfileManagerRequest::ActSendRatingReport(const Json::Value& data) {
  SendRatingReport(data, PassOn("send_rating_report"));
}

void ProfileManagerRequest::ActCreateInstantMeeting(const Json::Value& data) {
  AskInstantMeeting(data, PassOn("create_instant_meeting"));
}

void ProfileManagerRequest::ActReportIssue(const Json::Value& data) {
  ReportIssue(data, PassOn("report_issue"));
}

void ProfileManagerRequest::ActScheduleMeeting(const Json::Value& data) {
  // The one argument whose type is tested: anything but text is no means at all.
  ScheduleMeeting(JsonMembers(data).QStringOf("means"), PassOn("schedule_meeting"));
}
