#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

// The participants of the session as the core keeps them: every message that tells velnor-gui of
// someone arriving, leaving, renamed or given other privileges changes the list, and
// "get_users_list" answers with it. velnor-gui builds its participants afresh from that answer
// when its input controller starts, so a core that forgot them would take them all away.
// The session itself is kept beside them: its id, as "session_id" last gave it, and whether
// captions were on in it.
class SessionUsers {
 public:
  // A message on its way to velnor-gui; those about no participant or session change nothing.
  void Note(const Json::Value& message);
  // The user descriptions in order of arrival, without their "type".
  Json::Value List() const;
  // What the core tells velnor-gui when it ends the session: every participant removed, the
  // session's id cleared, then the captions' session over. Empty when nothing runs.
  std::vector<Json::Value> EndMessages() const;

 private:
  mutable std::mutex mutex_;
  Json::Value users_{Json::arrayValue};
  std::string sessionId_;
  bool captionsOn_ = false;  // since the session's last end
};
