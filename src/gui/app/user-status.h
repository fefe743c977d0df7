#pragma once

#include <QString>

// The presence that the user shows to contacts. Travels to and from the core as the
// enumerator's name; 0 means none.
enum UserStatus : int {
  kUserStatusNone = 0,
  Available = 1,
  Busy = 2,
  Away = 3,
  Invisible = 4,
  InCall = 5,
};

// Any other text, the empty text included, is kUserStatusNone.
UserStatus UserStatusFromString(const QString& text);
// The empty text outside 1 to 5.
QString UserStatusToString(int status);
