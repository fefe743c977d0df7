/*
 * Translates presence names to enumerator values and back through one table indexed by the value,
 * so the table must keep the enum's order.
 */
#include "gui/app/user-status.h"

#include <array>

namespace {

constexpr std::array<const char*, 6> kNames = {"", "Available", "Busy", "Away", "Invisible",
                                               "InCall"};

}  // namespace

UserStatus UserStatusFromString(const QString& text) {
  if (text.isEmpty()) return kUserStatusNone;
  for (int status = Available; status <= InCall; ++status) {
    if (text == QLatin1String(kNames[static_cast<size_t>(status)])) {
      return static_cast<UserStatus>(status);
    }
  }
  return kUserStatusNone;
}

QString UserStatusToString(int status) {
  // Checked before indexing: 6 would read past the table's end.
  if (status < Available || status > InCall) return {};
  return QString::fromLatin1(kNames[static_cast<size_t>(status)]);
}
