// The account server's reply bodies come from the server, or from whatever answers in its
// place: whatever a body holds, every reader gives its members or a refusal without fault, the
// readers agree on what is not JSON or not an object, and a reply they accept is sound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "gui/account/meeting-replies.h"
#include "gui/account/profile-replies.h"
#include "gui/account/sign-in-reply.h"
#include "gui/account/sign-up-replies.h"

namespace {

bool ShapeProblem(ReplyProblem problem) {
  return problem == ReplyProblem::kTooLarge || problem == ReplyProblem::kNotJson ||
         problem == ReplyProblem::kNotObject;
}

// A reading holds members or names its problem, and says why it refused; every reader judges
// the body's shape as the first one did.
class Readings {
 public:
  template <typename Reply>
  const ReplyReading<Reply>& Check(const ReplyReading<Reply>& reading) {
    if (reading.Accepted() != (reading.problem == ReplyProblem::kNone)) std::abort();
    if (!reading.Accepted() && reading.detail.empty()) std::abort();
    if (ReplyProblemName(reading.problem) == nullptr) std::abort();
    const ReplyProblem shape =
        ShapeProblem(reading.problem) ? reading.problem : ReplyProblem::kNone;
    if (!shape_) {
      shape_ = shape;
    } else if (*shape_ != shape) {
      std::abort();
    }
    return reading;
  }

 private:
  std::optional<ReplyProblem> shape_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<std::string> body(std::string(reinterpret_cast<const char*>(data), size));
  Readings readings;

  readings.Check(ReadSignInReplyBody(body));
  readings.Check(ReadSignUpReplyBody(body));
  readings.Check(ReadTicketReplyBody(body));
  readings.Check(ReadPasswordLostReplyBody(body));
  readings.Check(ReadValidationEmailReplyBody(body));
  readings.Check(ReadChangePasswordReplyBody(body));
  readings.Check(ReadChangeUsernameReplyBody(body));
  readings.Check(ReadDisconnectAllReplyBody(body));

  const auto code = readings.Check(ReadEmailCodeReplyBody(body)).reply;
  // The accepted form and the refused one are read apart.
  if (code && code->accepted && !code->reason.empty()) std::abort();
  if (code && !code->accepted &&
      (!code->result.empty() || !code->ticket.empty() || !code->accountTypes.isNull() ||
       code->retryAfter != 0 || code->remainingAttempts != 0)) {
    std::abort();
  }

  const auto token = readings.Check(ReadAuthTokenReplyBody(body)).reply;
  if (token && token->token.empty()) std::abort();

  const auto user = readings.Check(ReadUserDataReplyBody(body)).reply;
  if (user) {
    const Json::Value& userData = user->userData;
    if (user->status != UserDataReply::Status::kUserData && !userData.isNull()) std::abort();
    const bool textLanguage =
        userData.isObject() && userData.isMember("language") && userData["language"].isString();
    if (user->language.has_value() != textLanguage) std::abort();
    if (user->language && userData["language"].asString() != *user->language) std::abort();
  }

  const auto meeting = readings.Check(ReadInstantMeetingReplyBody(body)).reply;
  if (meeting && (meeting->token.empty() || meeting->joinUrl.empty())) std::abort();

  const auto scheduled = readings.Check(ReadScheduledMeetingReplyBody(body)).reply;
  if (scheduled && scheduled->url.empty()) std::abort();
  return 0;
}
