#pragma once

#include <map>

#include <QObject>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "common/foundation/singleton.h"
#include "gui/app/link-record.h"

// The per-second measurements of every media link of the running sessions, by side ("host" when
// this user shares, "guest" when it watches) and by the peer's session token. Lives on the main
// thread, like all its readers: it takes no lock. Only the sides "host" and "guest" are kept, each
// with at most kMaxLinksPerSide links.
class LinkMetricsStore : public QObject, public Singleton<LinkMetricsStore> {
  Q_OBJECT

 public:
  // The links kept per side: a new one past it replaces the longest silent.
  static constexpr size_t kMaxLinksPerSide = 64;

  // Created on first use (thread-safe), never deleted.
  static LinkMetricsStore* Instance();
  ~LinkMetricsStore() override;

  // The record of that link, or null; valid until ClearSide removes its side.
  LinkRecord* Find(const QString& side, const QString& session_token);
  void ClearSide(const QString& side);
  // Token -> LinkRecord::Report for every link of the side that has one; {} for an unknown side.
  Json::Value SideReport(const QString& side) const;

 public slots:
  // The "links" of one "link_metrics" message; anything but an array changes nothing.
  void Add(const Json::Value& links);

 signals:
  void UpdatedSignal(QString side, QString session_token);

 private:
  LinkMetricsStore();

  // One side's links, and when each was last reported (the store's count of handled elements).
  struct Side {
    std::map<QString, LinkRecord> links;
    std::map<QString, uint64_t> heard;
    uint64_t forgotten = 0;
  };
  // The link's record, made (after forgetting the longest silent one when the side is full).
  LinkRecord& Record(const QString& side, const QString& token);

  std::map<QString, Side> sides_;
  uint64_t handled_ = 0;
  uint64_t unknownSides_ = 0;
};
