#pragma once

#include <mutex>
#include <utility>

// The base of the process-wide singletons of the interface: each class's own Instance accessor
// creates the one instance with new on first use (main thread, no lock) and never deletes it.
template <typename T>
class Singleton {
 public:
  virtual ~Singleton() = default;
};

// The one object of a class that any thread may ask for and that is deleted on request: made
// under the lock on first use; taken out under it and deleted after, so that a destructor that
// asks again gets a new object rather than waiting on itself.
template <typename T>
class LockedInstance {
 public:
  constexpr LockedInstance() = default;

  // The object; `make` (called under the lock) makes it when there is none.
  template <typename Make>
  T* Get(Make make) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (instance_ == nullptr) instance_ = make();
    return instance_;
  }

  void Delete() {
    T* instance = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::swap(instance, instance_);
    }
    delete instance;
  }

 private:
  std::mutex mutex_;
  T* instance_ = nullptr;
};
