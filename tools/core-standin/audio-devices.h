#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <json/value.h>

// The core's sound devices as the stand-in plays them: two lists ("0" "System" and "1"
// "System_Communication" at first), the current device of each, and an input level while
// metering is on.
class StandinAudio {
 public:
  using Post = std::function<void(const Json::Value&)>;

  explicit StandinAudio(Post post) : post_(std::move(post)) {}
  ~StandinAudio();  // StopMetering

  // {"input":[{"guid","name"}...],"output":[...],"alsa_adm","current_input_guid",
  // "current_output_guid"}
  Json::Value Lists() const;
  // Posts the lists to velnor-gui as "audio_devices".
  void PostLists() const;
  // Control "audio_devices" {"input":[...],"output":[...],"alsa_adm":bool}: the lists replaced
  // whole, then posted. An error text when a list is not an array of {"guid","name"} texts.
  std::string Replace(const Json::Value& command);
  // "set_audio_input_device"/"set_audio_output_device": that guid becomes current, the lists
  // are posted again.
  void SetCurrent(bool input, const Json::Value& message);
  // "start_input_metering": "input_vu_meter" every 100 ms, a ramp from -60 dB to 0 dB in 6 dB
  // steps, again and again, until "stop_input_metering".
  void StartMetering();
  void StopMetering();
  // A metering thread runs (false once a stop has joined it: every level it made is posted).
  bool Metering() const { return meterAlive_; }

 private:
  void Meter(unsigned generation);

  Post post_;
  mutable std::mutex mutex_;
  Json::Value input_ = DefaultList();
  Json::Value output_ = DefaultList();
  bool alsaAdm_ = false;
  std::string currentInput_ = "0";
  std::string currentOutput_ = "0";

  std::mutex meterMutex_;  // the metering thread's start and stop
  std::condition_variable meterStop_;
  // Each start is a generation of its own: a thread runs while its generation is the current
  // one, so a quick stop and start never keeps the old thread alive.
  unsigned generation_ = 0;
  bool metering_ = false;
  std::thread meter_;
  std::atomic<bool> meterAlive_{false};

  static Json::Value DefaultList();
};
