#pragma once

#include <mutex>

#include <json/value.h>

// The participants of the session as the core keeps them: every message that tells velnor-gui of
// someone arriving, leaving, renamed or given other privileges changes the list, and
// "get_users_list" answers with it. velnor-gui builds its participants afresh from that answer
// when its input controller starts, so a core that forgot them would take them all away.
class SessionUsers {
 public:
  // A message on its way to velnor-gui; those about no participant change nothing.
  void Note(const Json::Value& message);
  // The user descriptions in order of arrival, without their "type".
  Json::Value List() const;

 private:
  mutable std::mutex mutex_;
  Json::Value users_{Json::arrayValue};
};
