// The meeting, issue report and rating requests: the pages' documents go out compact.
#include <QNetworkReply>

#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "common/foundation/system-utils.h"
#include "gui/account/account-requests.h"
#include "gui/account/reply-results.h"

namespace {

// The page's document as it goes out: compact, members in key order.
QByteArray CompactBody(const Json::Value& data) {
  return QByteArray::fromStdString(WriteCompactJson(data));
}

}  // namespace

// The session cookie reaches the log only through TokenTailForLog, as in the other requests here.
void AccountRequests::AskInstantMeeting(const Json::Value& data, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: ask instant meeting user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  // isSaas_ holds what ReadServerCapabilities last stored, so the path follows the last status
  // result read: "/account/meeting/instant" for a SaaS server, "/api/meeting/instant" otherwise.
  // One reader serves both.
  StartRequest(isSaas_ ? AccountEndpoint::kAccountInstantMeeting : AccountEndpoint::kInstantMeeting,
               CompactBody(data), std::move(callback), Reading(&InstantMeetingReplyResult));
}

// The body is an empty JSON object because the row announces JSON; what varies is the path. The
// row's path ends in a slash, so the means "x" gives "/app/profile/schedule-meeting/x".
void AccountRequests::ScheduleMeeting(const QString& means, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: schedule meeting with " << means.toStdString();
  // The means is the path's last segment; without one there is no URL.
  StartRequest(AccountEndpoint::kScheduleMeeting, QByteArray("{}"), std::move(callback),
               Reading(&ScheduledMeetingReplyResult), means);
}

void AccountRequests::ReportIssue(const Json::Value& data, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: report issue with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  // The lambda fits a reader that needs only the status code to the two arguments Reading passes;
  // the reply's body has no part in the result.
  StartRequest(AccountEndpoint::kReportIssue, CompactBody(data), std::move(callback),
               Reading([](int code, const ReplyBody&) { return ReportIssueReplyResult(code); }));
}

void AccountRequests::SendRatingReport(const Json::Value& data, ResultCallback callback) {
  VLOG(kLogInfo) << "ProfileManagerRequest: send rating report with user_session "
                 << TokenTailForLog(sessionCookie_.toStdString());
  // As for the issue report, the status code alone decides the result.
  StartRequest(AccountEndpoint::kRatingReport, CompactBody(data), std::move(callback),
               Reading([](int code, const ReplyBody&) { return RatingReportReplyResult(code); }));
}
