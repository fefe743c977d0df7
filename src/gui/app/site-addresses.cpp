/*
 * Finds the text of an address, turns it into a checked URL and opens it on the desktop.
 * SiteAddressText picks between environment and built-in value, SiteAddressUrl validates that
 * choice, and OpenExternalAddress checks the scheme once more because it accepts a URL from any
 * caller.
 */
#include "gui/app/site-addresses.h"

#include <cstdlib>

#include <QDesktopServices>
#include <QRegularExpression>

#include "common/foundation/log-message.h"

namespace {

struct Entry {
  const char* name;
  const char* builtIn;
};

Entry EntryOf(SiteAddress which) {
  switch (which) {
    case SiteAddress::Website: return {"VELNOR_WEBSITE_URL", VELNOR_WEBSITE_URL};
    case SiteAddress::TimeoutHelp: return {"VELNOR_TIMEOUT_HELP_URL", VELNOR_TIMEOUT_HELP_URL};
    case SiteAddress::Feedback: return {"VELNOR_FEEDBACK_URL", VELNOR_FEEDBACK_URL};
    case SiteAddress::DocsBase: return {"VELNOR_DOCS_BASE_URL", VELNOR_DOCS_BASE_URL};
    case SiteAddress::AvatarSite: return {"VELNOR_AVATAR_SITE_URL", VELNOR_AVATAR_SITE_URL};
    case SiteAddress::SupportEmail: return {"VELNOR_SUPPORT_EMAIL", VELNOR_SUPPORT_EMAIL};
    case SiteAddress::Help: return {"VELNOR_HELP_URL", VELNOR_HELP_URL};
    case SiteAddress::ModelsBase: return {"VELNOR_MODELS_BASE_URL", VELNOR_MODELS_BASE_URL};
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new one is not handled.
  return {"", ""};
}

}  // namespace

const char* SiteAddressName(SiteAddress which) { return EntryOf(which).name; }

QString SiteAddressText(SiteAddress which) {
  const Entry entry = EntryOf(which);
  // The pointer is tested, not the text, so a variable set to nothing still overrides the built-in
  // value and yields an empty URL.
  const char* fromEnvironment = std::getenv(entry.name);
  return QString::fromUtf8(fromEnvironment ? fromEnvironment : entry.builtIn);
}

QUrl SiteAddressUrl(SiteAddress which, const QString& path) {
  const QString text = SiteAddressText(which);
  if (text.isEmpty()) return {};
  // The mailbox takes its own route, and path is ignored for it.
  if (which == SiteAddress::SupportEmail) {
    // One plain address: nothing that would add recipients, headers or a body to the mail.
    static const QRegularExpression plain(QStringLiteral("^[^\\s@?&,;:<>\"]+@[^\\s@?&,;:<>\"]+$"));
    if (!plain.match(text).hasMatch()) return {};
    return QUrl(QStringLiteral("mailto:") + text, QUrl::StrictMode);
  }
  QString joined = text;
  if (!path.isEmpty()) {
    // Drops one slash when both sides bring one: "docs/" and "/notes" give "docs/notes". If
    // neither has one, none is added.
    if (joined.endsWith(QLatin1Char('/')) && path.startsWith(QLatin1Char('/'))) joined.chop(1);
    joined += path;
  }
  // Strict mode makes a malformed address invalid, where the tolerant default would try to correct
  // it.
  const QUrl url(joined, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return {};
  return url;
}

bool OpenExternalAddress(const QUrl& url, const char* who) {
  const bool mail = url.scheme() == QLatin1String("mailto");
  // A mailto URL has no host, so the host is demanded of https only.
  if (!url.isValid() || (!mail && (url.scheme() != QLatin1String("https") || url.host().isEmpty()))) {
    VLOG(kLogWarning) << who << ": refused to open an address that is neither https nor mailto";
    return false;
  }
  const std::string where = mail ? std::string("mail") : url.host().toStdString();
  VLOG(kLogInfo) << who << ": opening " << where;
  if (!QDesktopServices::openUrl(url)) {
    VLOG(kLogError) << who << ": could not open " << where;
    return false;
  }
  return true;
}
