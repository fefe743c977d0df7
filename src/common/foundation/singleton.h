#pragma once

// The base of the process-wide singletons of the interface: each class's own Instance accessor
// creates the one instance with new on first use (main thread, no lock) and never deletes it.
template <typename T>
class Singleton {
 public:
  virtual ~Singleton() = default;
};
