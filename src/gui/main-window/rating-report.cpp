// What the rating page decides and sends: the offer rule, the statistic for the core, the report
// for the server, and the page's requests on the Service pipe.

#include <algorithm>
#include <ctime>

#include <QCheckBox>
#include <QRandomGenerator>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/system-reports.h"
#include "common/foundation/system-utils.h"
#include "common/platform/x11/x11-display-facts.h"
#include "gui/app/config-manager.h"
#include "gui/app/link-metrics-store.h"
#include "gui/main-window/rating-widget.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/push-button.h"

namespace {

// The index of the top face. rating-widget.cpp keeps its own copy of this number to pick the
// thanks page, so both must change together; here it decides how much the report carries.
constexpr int kExcellent = 5;
constexpr uint64_t kOfferPause = 86399;  // at most one offer per day
constexpr int64_t kDefaultShowLess = 20;

// Sent without reading a reply; false when it did not leave.
bool Tell(const Json::Value& message) {
  return SendPipeRequest(kServicePipe, message, nullptr) == PipeRequestStatus::kOk;
}

Json::Value Typed(const char* type) {
  Json::Value message(Json::objectValue);
  message["type"] = type;
  return message;
}

}  // namespace

// An empty function is stored as it is; ShouldShowRating tests for that on each call and then uses
// the real time.
void RatingWidget::SetClock(Clock clock) { clock_ = std::move(clock); }

void RatingWidget::SetRandom(Random random) { random_ = std::move(random); }

// The tests run from fixed to random: the switch, the pause since the last offer, the first offer,
// then the draw. The generator is therefore called only when nothing earlier has settled the
// answer. With a last display at 1000, a time of 87399 is refused and 87400 goes on to the draw.
bool RatingWidget::OfferRule(const Json::Value& rating, int64_t now, const Random& draw) {
  const JsonMembers fields(rating);
  if (!fields.Bool("enabled", true)) return false;
  const int64_t last = fields.Int64("last_displayed", 0);
  // A last display in the future counts as long ago. Unsigned all along: any stored value is
  // defined, even one far out of range.
  if (static_cast<uint64_t>(now) - static_cast<uint64_t>(last) <= kOfferPause) return false;
  // A missing "last_displayed" reads as 0, so a first offer is made without leaving it to chance.
  if (last <= 0) return true;
  // Scales a 32-bit draw to 0..99: 2147483648 gives 50 and the largest draw gives 99. The cast to
  // 64 bits comes first because the product would overflow 32. With "show_less" at 20 the results
  // 0 to 19 pass; 0 refuses every draw and 100 accepts every one.
  const uint64_t percent = (static_cast<uint64_t>(draw()) * 100) >> 32;
  return static_cast<int64_t>(percent) < fields.Int64("show_less", kDefaultShowLess);
}

bool RatingWidget::ShouldShowRating() {
  const Json::Value document = ConfigManager::Instance()->Configuration();
  const Json::Value rating = JsonMembers(document).Object("rating");
  const int64_t now = clock_ ? clock_() : static_cast<int64_t>(std::time(nullptr));
  const Random draw =
      random_ ? random_ : Random([] { return QRandomGenerator::global()->generate(); });
  return OfferRule(rating, now, draw);
}

// Works on a copy, so the live configuration keeps what is removed here. Anything but an object
// becomes an empty object, since members can only be removed from an object.
Json::Value RatingWidget::ReportConfiguration(const Json::Value& configuration) {
  Json::Value copy = configuration.isObject() ? configuration : Json::Value(Json::objectValue);
  copy.removeMember("invite_users");
  copy.removeMember("files");
  // Indexing a missing member creates it as null. The else branch takes that null out again and
  // also drops a "server" of the wrong type, whose content could not be filtered by name.
  if (copy["server"].isObject()) {
    Json::Value& server = copy["server"];
    server.removeMember("password");
    server.removeMember("password_admin");
    for (const char* token : {"user_session", "xsrf_token"}) {
      if (!server.isMember(token)) continue;
      const Json::Value& value = server[token];
      // A token that is not a string is replaced too, so its stored value does not reach the
      // report.
      server[token] = TokenTailForLog(value.isString() ? value.asString() : std::string());
    }
  } else {
    copy.removeMember("server");
  }
  if (copy["proxy"].isObject()) {
    copy["proxy"].removeMember("password");
  } else {
    copy.removeMember("proxy");
  }
  return copy;
}

// The side follows is_guest_, so that flag must be set before Init, which gets here through
// ReadSystemLoad.
Json::Value RatingWidget::NetworkReport() const {
  return LinkMetricsStore::Instance()->SideReport(is_guest_ ? QStringLiteral("guest")
                                                            : QStringLiteral("host"));
}

// Asks for the load over the longest link time: links of 40 and 125 seconds request 125. With no
// positive time the result is null and no request is made.
Json::Value RatingWidget::ReadSystemLoad() const {
  int64_t seconds = 0;
  const Json::Value links = NetworkReport();
  for (const Json::Value& link : links) {
    seconds = std::max(seconds, JsonMembers(link).Int64("seconds", 0));
  }
  if (seconds <= 0) return Json::Value();
  Json::Value request = Typed("get_system_load");
  request["seconds"] = static_cast<Json::Int64>(seconds);
  Json::Value reply;
  const bool delivered = SendPipeRequest(kServicePipe, request, &reply) == PipeRequestStatus::kOk;
  const JsonMembers answer(reply);
  // A reply without a "status" counts as an error. The null returned then makes the statistic and
  // the report leave "system_load" out.
  if (!delivered || answer.Text("status", "error") != "ok") {
    VLOG(kLogError) << "RatingWidget: could not read the system load";
    return Json::Value();
  }
  return reply.isObject() ? reply.get("system_load", Json::Value()) : Json::Value();
}

void RatingWidget::SessionTerminated() {
  if (!Tell(Typed("session_terminated"))) {
    VLOG(kLogError) << "RatingWidget: send session terminated has failed: communication issue.";
  }
  // Emitted even when the message did not leave, so listeners in the process still learn of the
  // end.
  emit OutSessionTerminatedSignal();
}

// Gives an empty array, not null, when nothing is ticked or the boxes have not been built.
Json::Value RatingWidget::Issues() const {
  Json::Value issues(Json::arrayValue);
  for (const QCheckBox* box : issueBoxes_) {
    if (!box->isChecked()) continue;
    Json::Value issue(Json::objectValue);
    issue["type"] = box->property("type").toString().toStdString();
    issues.append(issue);
  }
  return issues;
}

std::string RatingWidget::MessageText() const {
  // The field is null until Build has run; a report can then still be made, with an empty message.
  if (messageField_ == nullptr) return std::string();
  return messageField_->toPlainText().toStdString();
}

void RatingWidget::SendStatistic() {
  Json::Value statistic(Json::objectValue);
  statistic["vn_version"] = kClientVersion;
  statistic["os"] = "Linux";
  statistic["os_version"] = GetOsVersionText();
  statistic["rating_index"] = rating_index_;
  statistic["rating_count"] = rating_count_;
  statistic["issues"] = Issues();
  statistic["session_owner"] = !is_guest_;
  statistic["session_id"] = session_id_;
  statistic["message"] = MessageText();
  const Json::Value network = NetworkReport();
  if (!network.isNull()) statistic["network"] = network;
  if (!system_load_.isNull()) statistic["system_load"] = system_load_;
  Json::Value message = Typed("send_statistics");
  // Two types are nested: the outer one names the pipe request, this one the kind of statistic
  // inside it.
  message["data"]["type"] = "user_rating";
  message["data"]["data"] = statistic;
  if (!Tell(message)) VLOG(kLogError) << "RatingWidget: user rating statistic failed";
}

Json::Value RatingWidget::BuildRatingReport() const {
  Json::Value report(Json::objectValue);
  report["vn_version"] = kClientVersion;
  report["rating_index"] = rating_index_;
  report["rating_count"] = rating_count_;
  report["rating_text"] = rating_text_.toStdString();
  report["issues"] = Issues();
  report["session_owner"] = !is_guest_;
  const Json::Value email = ConfigManager::Instance()->Setting("server", "user_email");
  report["email"] = email.isString() ? email.asString() : std::string("unknown");
  report["session_duration"] = session_duration_;
  report["session_id"] = session_id_;
  const Json::Value network = NetworkReport();
  if (!network.isNull()) report["network"] = network;
  if (!system_load_.isNull()) report["system_load"] = system_load_;
  report["message"] = MessageText();
  const Json::Value info = GetSystemInfoJson(ReadDisplayFacts());
  // Top marks send only the "os" part of the system information and no configuration. Any other
  // index, including the -1 of no choice, sends both.
  if (rating_index_ == kExcellent) {
    report["system_info"]["os"] = info["os"];
  } else {
    report["system_info"] = info;
    report["config"] = ReportConfiguration(ConfigManager::Instance()->Configuration());
  }
  return report;
}

void RatingWidget::RatingReport() {
  // Enabled again only by the next face click: one report per choice.
  EnsureBuilt();
  submitButton_->setEnabled(false);
  // The statistic goes first, over the blocking pipe. Its failure is only logged, so the report is
  // emitted either way; InConnectionStatus handles the answer to it.
  SendStatistic();
  emit OutConnectionStatusSignal(QStringLiteral("send_rating_report"), BuildRatingReport());
}
