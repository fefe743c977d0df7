#pragma once

#include <QString>
#include <QUrl>

// The addresses of the product's own sites and mailbox. Each is built in from the CMake cache
// value of the same name, and the environment variable of that name overrides it (tests, and
// packagers who point a build at their own sites).
enum class SiteAddress {
  Website,       // VELNOR_WEBSITE_URL: the public site, home of the terms and privacy pages
  TimeoutHelp,   // VELNOR_TIMEOUT_HELP_URL: the help page about connection time-outs
  Feedback,      // VELNOR_FEEDBACK_URL: where the what's-new card's votes lead
  DocsBase,      // VELNOR_DOCS_BASE_URL: the documentation, release notes below it
  AvatarSite,    // VELNOR_AVATAR_SITE_URL: where users change their picture
  SupportEmail,  // VELNOR_SUPPORT_EMAIL: the support mailbox (an address, not a URL)
  Help,          // VELNOR_HELP_URL: the product's help site, opened from the main menu
  ModelsBase,    // VELNOR_MODELS_BASE_URL: the folder of the speech models ("captions"/"models_url" wins)
};

// The variable's name, e.g. "VELNOR_FEEDBACK_URL".
const char* SiteAddressName(SiteAddress which);
// The environment's value when the variable is set (even empty), else the built-in one.
QString SiteAddressText(SiteAddress which);
// The address with `path` appended, when it is a valid https address with a host; for
// SupportEmail the "mailto:" address. Empty otherwise.
QUrl SiteAddressUrl(SiteAddress which, const QString& path = QString());

// Opens an https address in the browser or a mailto address in the mail program. Any other
// scheme is refused. The log names the host (or "mail") only: paths may carry tokens.
bool OpenExternalAddress(const QUrl& url, const char* who);
