#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QKeySequence>
#include <QObject>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "common/foundation/shortcut-table.h"

class ShortcutsKeyMapperLinux;

// The session's keyboard shortcuts, recognised whichever application has the focus: the hooks
// hand every key-down and key-up to OnHookEvent, which follows the held modifiers, turns the
// key into the Qt keys it can produce (the key mapper) and compares them with the configured
// sequences. A match is announced with ShortcutSignal and the key is swallowed. The host hook's
// shortcut keys are grabbed passively on the X server, so that swallowing them is honoured.
class ShortcutsManager : public QObject {
  Q_OBJECT

 public:
  static ShortcutsManager* Instance();
  ~ShortcutsManager() override;

  // Hook thread. `swallow` is set when the key must not reach the focused application.
  void OnHookEvent(const Json::Value& event, bool* swallow);
  bool QtKeyToNative(int qt_key, int virtual_key, int scan_code);
  void RefreshKeyboardLayout();
  void SetHostHookFilter(std::function<bool()> filter);
  // The configured sequence of a row (empty when disabled or not configured).
  QKeySequence Sequence(int id) const;

 signals:
  void ShortcutSignal(const Json::Value& json);

 public slots:
  void ShortcutsHasChanged(const std::string& key);
  void InCallStatusChanged(const Json::Value& json);

 private:
  struct KeyTracker {
    int modifiers = 0;
    bool completed = false;
    int lastKey = 0;
    std::vector<int> candidates;
  };
  ShortcutsManager();
  bool MatchShortcut(const KeyTracker& tracker, const std::string& hook, bool focused);
  // The host hook's combinations grabbed on the X server.
  void UpdateGrabs();

  mutable std::mutex mutex_;  // the sequences and the trackers
  std::array<QKeySequence, kShortcutCount> shortcuts_;
  KeyTracker hostTracker_;
  KeyTracker viewerTracker_;
  KeyTracker otherTracker_;
  std::mutex filterMutex_;
  std::function<bool()> hostHookFilter_;
  std::unique_ptr<ShortcutsKeyMapperLinux> mapper_;
};
