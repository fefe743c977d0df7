#pragma once

#include <QObject>

#include "common/foundation/singleton.h"

// The process-wide captions controller. For now it only exists, so that the main window can
// wait for the transcript of an ended session; no captions arrive yet.
class CaptionsManager : public QObject, public Singleton<CaptionsManager> {
  Q_OBJECT

 public:
  // The one instance, made on first use.
  static CaptionsManager* Instance();

 signals:
  // A session that has transcript lines has ended.
  void TranscriptReadySignal(int lines);

 private:
  CaptionsManager() = default;
};
