/*
 * Records bus callbacks as named events, so that a test can wait for them and look at what came
 * with them. The callbacks and handlers made here all end in Add, and the readers copy out under
 * the same mutex. They capture a bare pointer to the BusEvents, which must therefore outlive
 * whatever may still call them.
 */
#pragma once

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "common/session/bus-types.h"
#include "support/certificates.h"
#include "support/test-env.h"
#include "support/wait-for.h"

// Collects what a bus reports, from whichever thread reports it.
class BusEvents {
 public:
  void Add(const std::string& event, const Json::Value& value = Json::Value()) {
    // Both vectors grow under one lock, so index i means the same event in each.
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    values_.push_back(value);
  }
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  Json::Value ValueOf(const std::string& event) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < events_.size(); ++i) {
      // The first event of that name wins. No match gives null, and so does an event added without
      // a value.
      if (events_[i] == event) return values_[i];
    }
    return Json::Value();
  }
  int Count(const std::string& event) const {
    int count = 0;
    // Events() takes the lock itself and std::mutex is not recursive, so Count must not hold it
    // here.
    for (const std::string& e : Events()) count += e == event ? 1 : 0;
    return count;
  }
  bool WaitFor(const std::string& event,
               std::chrono::milliseconds deadline = std::chrono::seconds(20)) const {
    return testsupport::WaitFor([&] { return Count(event) > 0; }, deadline);
  }

  BusOpenCallback OnOpen() {
    return [this] { Add("open"); };
  }
  BusCloseCallback OnClose() {
    // A close without an error is recorded with an empty string as its value.
    return [this](std::error_code error) { Add("close", error ? error.message() : ""); };
  }
  BusFailCallback OnFail() {
    return [this](std::error_code error, const Json::Value& frame) {
      Json::Value value(Json::objectValue);
      value["error"] = error.value();
      value["frame"] = frame;
      Add("fail", value);
    };
  }
  BusReplyHandler Handler(const std::string& name) {
    return [this, name](const Json::Value& frame, const BusReplier&) { Add(name, frame); };
  }
  BusFailureHandler Failure(const std::string& name) {
    return [this, name](const Json::Value& failure) { Add(name, failure); };
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<Json::Value> values_;
};

using testsupport::Certificate;
using testsupport::MakeCertificate;
using testsupport::TrustOnly;
