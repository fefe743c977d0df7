#pragma once

// A flag as the window's log lines write it: "1" or "0".
inline const char* Bit(bool value) {
  return value ? "1" : "0";
}
