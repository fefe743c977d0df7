/*
 * Tells injected events from observed ones by matching kind and detail under one mutex. Record
 * appends an entry and Consume erases the oldest match, so one record answers for one observed
 * event. Expiry has no timer: it runs inside the calls.
 */
#include "gui/input/injection-ledger.h"

InjectionLedger& InjectionLedger::Instance() {
  static InjectionLedger ledger;
  return ledger;
}

void InjectionLedger::Record(Kind kind, uint32_t detail) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  DropExpired(now);
  entries_.push_back({kind, detail, now});
  ++recorded_;
}

bool InjectionLedger::Consume(Kind kind, uint32_t detail) {
  std::lock_guard<std::mutex> lock(mutex_);
  DropExpired(std::chrono::steady_clock::now());
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->kind == kind && it->detail == detail) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

void InjectionLedger::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

// The caller holds mutex_. An entry aged exactly 500 ms still counts.
void InjectionLedger::DropExpired(std::chrono::steady_clock::time_point now) {
  while (!entries_.empty() && now - entries_.front().time > kLifetime) entries_.pop_front();
}

size_t InjectionLedger::Pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  DropExpired(std::chrono::steady_clock::now());
  return entries_.size();
}

// A running total: neither Consume, Clear nor expiry lowers it.
uint64_t InjectionLedger::Recorded() {
  std::lock_guard<std::mutex> lock(mutex_);
  return recorded_;
}
