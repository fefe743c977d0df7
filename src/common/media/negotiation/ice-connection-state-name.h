#pragma once

#include <string>

// The WebRTC name of an ICE connection state, for logs; "kIceConnectionUnknown" outside 0..7.
std::string IceConnectionStateName(int state);
