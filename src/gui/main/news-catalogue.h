#pragma once

#include <cstdint>

#include <QList>
#include <QString>

// What the link of a news entry opens.
enum class NewsAction : int32_t { None = 0, AiApps = 1, PrivateApps = 2, Captions = 3 };

// One feature of the fixed catalogue of news. Texts are translated in the card's context
// ("NewsCard") when shown.
struct NewsEntry {
  const char* version;  // the release that introduced it
  const char* icon;     // resource path, drawn in one colour
  const char* title;
  const char* description;
  NewsAction action;
  const char* link_text;  // empty when action is None
};

inline constexpr int kNewsCatalogueSize = 5;
extern const NewsEntry NewsCatalogue[kNewsCatalogueSize];

// A list of news holds catalogue rows: two lists are equal when they hold the same rows in the
// same order.
using NewsList = QList<const NewsEntry*>;

// The newest version among the acknowledgement keys ("news_" + version) of "onboarding"/"seen";
// empty when there is none. Versions that cannot be compared with the newest so far are skipped.
QString NewestSeenNewsVersion();
// At most 4 rows newer than the newest acknowledged version and not newer than this client,
// newest first, rows of one version in catalogue order.
NewsList EligibleNews();
