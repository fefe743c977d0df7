#pragma once

#include <memory>

// Keeps the display awake while a session needs it: the X screen saver is suspended on a
// connection of its own. The server counts suspends per connection, so a request is sent only
// when the wanted state changes. Main thread.
class DisplayKeepAwake {
 public:
  virtual ~DisplayKeepAwake() = default;
  // False when the display cannot be reached or has no screen-saver extension (logged once).
  virtual bool SetKeptOn(bool kept_on) = 0;

  static std::unique_ptr<DisplayKeepAwake> Create();
};
