// Meetings, issue reports and ratings: each answers with one status named after its action,
// carrying the request's result document unchanged.
#include <QNetworkReply>

#include <json/writer.h>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/account/action-arguments.h"
#include "gui/account/meeting-replies.h"
#include "gui/account/profile-manager-request.h"

namespace {

// The page's document as it goes out: compact, members in key order.
QByteArray CompactBody(const Json::Value& data) {
  Json::StreamWriterBuilder writer;
  writer["commentStyle"] = "None";
  writer["indentation"] = "";
  return QString::fromStdString(Json::writeString(writer, data)).toUtf8();
}

}  // namespace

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

// ---- Instant meeting ----

void ProfileManagerRequest::AskInstantMeeting(const Json::Value& data, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: ask instant meeting user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  StartRequest(isSaas_ ? AccountEndpoint::kAccountInstantMeeting : AccountEndpoint::kInstantMeeting,
               CompactBody(data), std::move(callback),
               &ProfileManagerRequest::AskInstantMeetingFinished);
}

void ProfileManagerRequest::AskInstantMeetingFinished(QNetworkReply* reply,
                                                      const ResultCallback& callback) {
  Json::Value result = ErrorResult();
  const int code = HttpStatusCode(reply);
  if (code == 200) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: ask instant meeting finished, status code is "
                      << code;
    const ReplyReading<InstantMeetingReply> reading = ReadInstantMeetingReplyBody(BodyText(reply));
    if (reading.Accepted()) {
      result["status"] = "ok";
      result["token"] = reading.reply->token;
      result["url"] = reading.reply->joinUrl;
    } else if (reading.problem == ReplyProblem::kTooLarge ||
               reading.problem == ReplyProblem::kNotJson) {
      VLOG(kLogError)
          << "ProfileManagerRequest: ask instant meeting failed, parsing error, status_code is "
          << code;
    } else {
      // JSON without a usable token and link (JSON that is no object has neither).
      VLOG(kLogError)
          << "ProfileManagerRequest: ask instant meeting failed, url is empty, status code is "
          << code;
    }
  } else if (code == 409) {
    VLOG(kLogWarning)
        << "ProfileManagerRequest: ask instant meeting refused, the user hosts another session";
    result["status"] = "hosting_elsewhere";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: ask instant meeting finished, status code is "
                    << code;
  }
  reply->deleteLater();
  if (callback) callback(result);
}

// ---- Scheduled meeting ----

void ProfileManagerRequest::ScheduleMeeting(const QString& means, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: schedule meeting with " << means.toStdString();
  // The means is the path's last segment; without one there is no URL.
  StartRequest(AccountEndpoint::kScheduleMeeting, QByteArray("{}"), std::move(callback),
               &ProfileManagerRequest::ScheduleMeetingFinished, means);
}

void ProfileManagerRequest::ScheduleMeetingFinished(QNetworkReply* reply,
                                                    const ResultCallback& callback) {
  Json::Value result = ErrorResult();
  const int code = HttpStatusCode(reply);
  if (code == 200) {
    const ReplyReading<ScheduledMeetingReply> reading =
        ReadScheduledMeetingReplyBody(BodyText(reply));
    if (reading.Accepted()) {
      result["status"] = "ok";
      result["url"] = reading.reply->url;
    } else {
      VLOG(kLogError) << "ProfileManagerRequest: schedule meeting, no url in the answer";
    }
  } else if (code == 404) {
    VLOG(kLogError) << "ProfileManagerRequest: schedule meeting, means not offered to the user";
    result["status"] = "unavailable";
  } else if (code == 401) {
    VLOG(kLogError) << "ProfileManagerRequest: schedule meeting, not signed in";
    result["status"] = "unauthorized";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: schedule meeting failed, status code is " << code;
  }
  reply->deleteLater();
  if (callback) callback(result);
}

// ---- Issue report and rating ----

void ProfileManagerRequest::ReportIssue(const Json::Value& data, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: report issue with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  StartRequest(AccountEndpoint::kReportIssue, CompactBody(data), std::move(callback),
               &ProfileManagerRequest::ReportIssueFinished);
}

void ProfileManagerRequest::ReportIssueFinished(QNetworkReply* reply,
                                                const ResultCallback& callback) {
  Json::Value result = ErrorResult();
  const int code = HttpStatusCode(reply);
  if (code == 204) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: report issue finished, status code is " << code;
    result["status"] = "ok";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: report issue finished, status code is " << code;
  }
  reply->deleteLater();
  if (callback) callback(result);
}

void ProfileManagerRequest::SendRatingReport(const Json::Value& data, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: send rating report with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  StartRequest(AccountEndpoint::kRatingReport, CompactBody(data), std::move(callback),
               &ProfileManagerRequest::SendRatingReportFinished);
}

void ProfileManagerRequest::SendRatingReportFinished(QNetworkReply* reply,
                                                     const ResultCallback& callback) {
  Json::Value result = ErrorResult();
  const int code = HttpStatusCode(reply);
  if (code == 200) {
    VLOG(kLogVerbose) << "ProfileManagerRequest: send rating report finished, status code is "
                      << code;
    result["status"] = "ok";
  } else {
    VLOG(kLogError) << "ProfileManagerRequest: send rating report finished, status code is "
                    << code;
  }
  reply->deleteLater();
  if (callback) callback(result);
}
