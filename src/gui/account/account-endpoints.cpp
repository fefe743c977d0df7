/*
 * Holds the constant table that gives an AccountEndpoint its method, path, headers, body kind and
 * log wording, and hands out its rows by reference. The enum value itself is the index, so a new
 * endpoint needs its enumerator and its row at the same position. Rows that stop after the name
 * take the defaults of EndpointRow: no path segment and no special log lines.
 */
#include "gui/account/account-endpoints.h"

#include <iterator>

namespace {

using enum HttpMethod;
using enum BodyKind;

// In the order of AccountEndpoint.
const EndpointRow kRows[] = {
    {kGet, "/app/status", false, kNone, "status", false, "status, url %u not valid."},
    {kGet, "/app/signout", false, kFormHeaderOnly, "signout"},
    {kGet, "/app/profile/get-user-data", false, kJson, "get user data"},
    {kPost, "/app/profile/change-language", true, kJson, "change language"},
    {kPost, "/app/signin", true, kForm, "signin"},
    {kPost, "/app/sso/signin", true, kForm, "sso signin"},
    {kPost, "/app/github/signin", true, kForm, "github signin"},
    {kPost, "/app/google/signin", true, kForm, "google signin"},
    {kPost, "/app/slack/signin", true, kForm, "slack signin"},
    {kPost, "/app/signup", true, kForm, "signup"},
    {kPost, "/app/signup/complete", true, kJson, "signup with a verified email"},
    {kPost, "/app/email-code/request", true, kJson, "request email code"},
    {kPost, "/app/email-code/verify", true, kJson, "verify email code"},
    {kPost, "/app/password-reset/complete", true, kJson, "set password with a verified email"},
    {kPost, "/app/password-lost", true, kJson, "password lost"},
    {kGet, "/app/send-account-validation-email", false, kForm, "send account validation email",
     false, nullptr, "send account validation email, failed."},
    {kPost, "/app/profile/change-password", true, kJson, "change password"},
    {kPost, "/app/profile/change-username", true, kJson, "change username"},
    {kPost, "/app/profile/disconnect-all", true, kJson, "disconnect all", false,
     "disconnect all: url %u not valid."},
    {kGet, "/app/profile/get-auth-token", true, kNone, "get auth token", false,
     "get auth token failed: url %u not valid."},
    {kPost, "/app/opt-marketing-emails", true, kJson, "opt marketing emails"},
    {kPost, "/api/meeting/instant", true, kJson, "ask instant meeting"},
    {kPost, "/account/meeting/instant", true, kJson, "ask instant meeting"},
    {kPost, "/app/profile/schedule-meeting/", true, kJson, "schedule meeting", true},
    {kPost, "/create-issue", true, kJson, "report issue"},
    {kPost, "/app/rating-report", true, kJson, "send rating report"},
};

// kRatingReport is the last enumerator, with value 25, so the table needs 26 rows. Only the count
// is compared: two swapped rows still compile and would send one request to the other's path.
static_assert(std::size(kRows) == static_cast<size_t>(AccountEndpoint::kRatingReport) + 1);

}  // namespace

// The index is not checked at run time. The reference stays valid for the whole run because the
// table is static.
const EndpointRow& EndpointOf(AccountEndpoint endpoint) {
  return kRows[static_cast<size_t>(endpoint)];
}
