/*
 * Chooses which catalogue rows the user still has to see by comparing three versions: the one a
 * row carries, the newest one acknowledged in the settings, and this client's own. The
 * acknowledged version is read from the settings again on each call, so a newly recorded key
 * counts from the next call on. The rows handed out are pointers into the constant table, which
 * lives as long as the process: callers may keep and compare them but must not free them.
 */
#include "gui/main/news-catalogue.h"

#include <algorithm>
#include <string>

#include <QtGlobal>

#include <json/value.h>

#include "common/foundation/system-utils.h"
#include "common/foundation/version-compare.h"
#include "gui/app/config-manager.h"

namespace {

// The same list holds the keys of the onboarding callouts. The prefix tells versions from those,
// so no callout key may start with it.
constexpr char kNewsKeyPrefix[] = "news_";
constexpr int kMostNews = 4;

// `a` compares as newer than `b`; a failed comparison is not newer.
bool Newer(const std::string& a, const std::string& b) {
  int result = 0;
  // False covers older, equal and not comparable alike, so !Newer(a, b) does not mean that `b` is
  // newer.
  return CompareVersions(a, b, &result) && result > 0;
}

}  // namespace

// A new row needs kNewsCatalogueSize raised as well: too many rows do not compile, and too few
// leave entries with null pointers at the end. QT_TRANSLATE_NOOP only marks a text for translation
// and leaves the English literal here, so its context has to match the one used for the lookup.
const NewsEntry NewsCatalogue[kNewsCatalogueSize] = {
    {kClientVersion, ":/news/chat_bubble_bottom_center_text",
     QT_TRANSLATE_NOOP("NewsCard", "Live captions"),
     QT_TRANSLATE_NOOP("NewsCard",
                       "See what everyone says as captions, transcribed on each participant's "
                       "computer. Any participant can show them to everyone. The transcript can "
                       "be saved when the session ends."),
     NewsAction::Captions, QT_TRANSLATE_NOOP("NewsCard", "Captions settings")},
    {kClientVersion, ":/news/cursor_arrow_rays", QT_TRANSLATE_NOOP("NewsCard", "Follow the mouse"),
     QT_TRANSLATE_NOOP("NewsCard",
                       "With several screens, share \"Any (follow the mouse)\": the shared screen "
                       "switches to the one your cursor is on."),
     NewsAction::None, ""},
    {"3.7.1", ":/news/sparkles", QT_TRANSLATE_NOOP("NewsCard", "Connect AI agents"),
     QT_TRANSLATE_NOOP("NewsCard",
                       "AI apps such as Claude can now use Velnor for you: call your contacts, "
                       "send messages, share and look at screens."),
     NewsAction::AiApps, QT_TRANSLATE_NOOP("NewsCard", "Connect AI apps")},
    {"3.7.1", ":/news/square_2_stack",
     QT_TRANSLATE_NOOP("NewsCard", "Share several things at once"),
     QT_TRANSLATE_NOOP("NewsCard",
                       "Ctrl-click in the share menu to share more screens, windows or portions "
                       "beside the first. Each additional share opens in a separate window on the "
                       "participants' screens."),
     NewsAction::None, ""},
    {"3.7.1", ":/news/eye_slash", QT_TRANSLATE_NOOP("NewsCard", "Private apps"),
     QT_TRANSLATE_NOOP("NewsCard",
                       "Mark the apps you never want to show during sessions, even when you share "
                       "your whole screen."),
     NewsAction::PrivateApps, QT_TRANSLATE_NOOP("NewsCard", "Choose apps")},
};

QString NewestSeenNewsVersion() {
  const Json::Value seen = ConfigManager::Instance()->Setting("onboarding", "seen");
  std::string newest;
  if (!seen.isArray()) return {};
  for (const Json::Value& element : seen) {
    if (!element.isString()) continue;
    const std::string key = element.asString();
    if (key.rfind(kNewsKeyPrefix, 0) != 0) continue;
    // sizeof counts the closing null character, hence the 1: "news_3.7.1" loses 5 characters and
    // leaves "3.7.1".
    const std::string candidate = key.substr(sizeof(kNewsKeyPrefix) - 1);
    // The first version found is taken without a comparison, as there is nothing to compare it
    // with yet.
    if (newest.empty() || Newer(candidate, newest)) newest = candidate;
  }
  return QString::fromStdString(newest);
}

NewsList EligibleNews() {
  const std::string seen = NewestSeenNewsVersion().toStdString();
  NewsList rows;
  for (const NewsEntry& entry : NewsCatalogue) {
    // With nothing acknowledged every row passes. With "3.7.1" acknowledged the rows of 3.7.1 drop
    // out, since equal is not newer.
    if (!seen.empty() && !Newer(entry.version, seen)) continue;
    int result = 0;
    // Compared directly and not through Newer, so that a row whose version cannot be compared
    // drops out instead of passing as "not newer".
    if (!CompareVersions(entry.version, kClientVersion, &result) || result > 0) continue;
    rows.append(&entry);
  }
  // The sort must be stable: rows of one version compare as equal and have to keep their catalogue
  // order.
  std::stable_sort(rows.begin(), rows.end(), [](const NewsEntry* a, const NewsEntry* b) {
    return Newer(a->version, b->version);
  });
  // Cut only after sorting, so that the oldest rows go: when all five are eligible, "Private
  // apps", the last row of 3.7.1, is left out.
  if (rows.size() > kMostNews) rows.resize(kMostNews);
  return rows;
}
