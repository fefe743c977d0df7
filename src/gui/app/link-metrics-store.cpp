#include "gui/app/link-metrics-store.h"

#include <algorithm>
#include <string_view>

#include <QCoreApplication>
#include <QThread>

#include "common/foundation/log-message.h"
#include "gui/app/link-sample-fields.h"

namespace {

// A stream of refusals is told at its first and then at every thousandth, with the count: the
// log says what happens without a line per link.
bool ShouldLog(uint64_t count) { return count == 1 || count % 1000 == 0; }

}  // namespace

LinkMetricsStore* LinkMetricsStore::Instance() {
  static LinkMetricsStore* const instance = [] {
    auto* store = new LinkMetricsStore();
    // Its slot must run where its readers are, whoever asked first.
    if (QCoreApplication* app = QCoreApplication::instance(); app && store->thread() != app->thread())
      store->moveToThread(app->thread());
    return store;
  }();
  return instance;
}

LinkMetricsStore::LinkMetricsStore() {
  RegisterJsonMetaType();
  VLOG(kLogVerbose) << "LinkMetricsStore: create";
}

LinkMetricsStore::~LinkMetricsStore() { VLOG(kLogVerbose) << "LinkMetricsStore: destroy"; }

LinkRecord* LinkMetricsStore::Find(const QString& side, const QString& session_token) {
  const auto links = sides_.find(side);
  if (links == sides_.end()) return nullptr;
  const auto record = links->second.links.find(session_token);
  return record == links->second.links.end() ? nullptr : &record->second;
}

void LinkMetricsStore::ClearSide(const QString& side) { sides_.erase(side); }

Json::Value LinkMetricsStore::SideReport(const QString& side) const {
  Json::Value report(Json::objectValue);
  const auto links = sides_.find(side);
  if (links == sides_.end()) return report;
  for (const auto& [token, record] : links->second.links) {
    Json::Value one = record.Report();
    if (!one.isNull()) report[token.toStdString()] = std::move(one);
  }
  return report;
}

void LinkMetricsStore::Add(const Json::Value& links) {
  if (!links.isArray()) return;
  // The sides' names are made once: a second of 20 links converts only their tokens.
  static const QString kHost = QStringLiteral("host");
  static const QString kGuest = QStringLiteral("guest");
  for (const Json::Value& element : links) {
    // An element that is not an object names no link.
    if (!element.isObject()) continue;
    const std::string_view side = linkfields::StringOf(element["side"]).value_or("");
    const std::string_view token = linkfields::StringOf(element["session_token"]).value_or("");
    if (side.empty() || token.empty()) continue;
    if (side != "host" && side != "guest") {
      if (ShouldLog(++unknownSides_)) {
        VLOG(kLogWarning) << "LinkMetricsStore: refused a link of an unknown side ("
                          << unknownSides_ << " so far)";
      }
      continue;
    }
    const QString& sideName = side == "host" ? kHost : kGuest;
    const QString tokenName = QString::fromUtf8(token.data(), static_cast<qsizetype>(token.size()));
    LinkRecord& record = Record(sideName, tokenName);
    record.AddSample(element["sample"]);
    emit UpdatedSignal(sideName, tokenName);
  }
}

LinkRecord& LinkMetricsStore::Record(const QString& side, const QString& token) {
  Side& links = sides_[side];
  links.heard[token] = ++handled_;
  if (links.links.count(token) == 0 && links.links.size() >= kMaxLinksPerSide) {
    // Links under fresh tokens without end must not grow the store: the one silent longest
    // (a peer gone) makes room.
    const auto oldest = std::min_element(
        links.heard.begin(), links.heard.end(),
        [](const auto& a, const auto& b) { return a.second < b.second; });
    if (ShouldLog(++links.forgotten)) {
      VLOG(kLogWarning) << "LinkMetricsStore: forgot the longest silent link of side "
                        << side.toStdString() << ", " << kMaxLinksPerSide << " links at most ("
                        << links.forgotten << " forgotten so far)";
    }
    links.links.erase(oldest->first);
    links.heard.erase(oldest);
  }
  return links.links[token];
}
