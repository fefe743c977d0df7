#pragma once

// What a main window tells the notifications: whether the host's session bar is up. It shows
// the session itself, so an attention request needs no blinking then. A main window that does
// not implement it holds no such bar.
class SessionBarVisibility {
 public:
  virtual bool IsSessionBarVisible() const = 0;

 protected:
  ~SessionBarVisibility() = default;
};
