#include "gui/app/link-metrics-store.h"

#include <QCoreApplication>
#include <QThread>

#include "common/foundation/log-message.h"
#include "gui/app/link-sample-fields.h"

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
  const auto record = links->second.find(session_token);
  return record == links->second.end() ? nullptr : &record->second;
}

void LinkMetricsStore::ClearSide(const QString& side) { sides_.erase(side); }

Json::Value LinkMetricsStore::SideReport(const QString& side) const {
  Json::Value report(Json::objectValue);
  const auto links = sides_.find(side);
  if (links == sides_.end()) return report;
  for (const auto& [token, record] : links->second) {
    Json::Value one = record.Report();
    if (!one.isNull()) report[token.toStdString()] = std::move(one);
  }
  return report;
}

void LinkMetricsStore::Add(const Json::Value& links) {
  if (!links.isArray()) return;
  for (const Json::Value& element : links) {
    // An element that is not an object names no link.
    if (!element.isObject()) continue;
    const QString side = QString::fromStdString(linkfields::String(element, "side", ""));
    const QString token = QString::fromStdString(linkfields::String(element, "session_token", ""));
    if (side.isEmpty() || token.isEmpty()) continue;
    LinkRecord& record = sides_[side][token];
    record.AddSample(element["sample"]);
    emit UpdatedSignal(side, token);
  }
}
