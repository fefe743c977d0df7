/*
 * Looks up the printable name of a numeric ICE connection state in a fixed table.
 */
#include "common/media/negotiation/ice-connection-state-name.h"

#include <array>

std::string IceConnectionStateName(int state) {
  // The position is the state number, so 4 gives "kIceConnectionFailed"; reordering the entries
  // would mislabel states.
  static constexpr std::array<const char*, 8> kNames = {
      "kIceConnectionNew",          "kIceConnectionChecking", "kIceConnectionConnected",
      "kIceConnectionCompleted",    "kIceConnectionFailed",   "kIceConnectionDisconnected",
      "kIceConnectionClosed",       "kIceConnectionMax"};
  if (state < 0 || state >= static_cast<int>(kNames.size())) return "kIceConnectionUnknown";
  return kNames[static_cast<std::size_t>(state)];
}
