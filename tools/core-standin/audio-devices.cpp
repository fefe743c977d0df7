/*
 * Keeps the device lists and the current guids under mutex_, and runs the level thread under a
 * separate meterMutex_. Commands change the state inside the lock and then call PostLists, which
 * copies it through Lists and posts the copy. post_ is therefore called with neither lock held,
 * and a receiver may call back into this object.
 */
#include "audio-devices.h"

#include <chrono>

#include "common/foundation/log-message.h"

namespace {

Json::Value Device(const char* guid, const char* name) {
  Json::Value device(Json::objectValue);
  device["guid"] = guid;
  device["name"] = name;
  return device;
}

bool IsDeviceList(const Json::Value& list) {
  if (!list.isArray()) return false;
  for (const Json::Value& device : list) {
    // The object check comes first because looking up a key in a JSON value of another type is an
    // error. A missing key reads as null and fails isString.
    if (!device.isObject() || !device["guid"].isString() || !device["name"].isString()) {
      return false;
    }
  }
  return true;
}

}  // namespace

Json::Value StandinAudio::DefaultList() {
  Json::Value list(Json::arrayValue);
  list.append(Device("0", "System"));
  list.append(Device("1", "System_Communication"));
  return list;
}

StandinAudio::~StandinAudio() {
  StopMetering();
}

Json::Value StandinAudio::Lists() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Json::Value devices(Json::objectValue);
  devices["input"] = input_;
  devices["output"] = output_;
  devices["alsa_adm"] = alsaAdm_;
  devices["current_input_guid"] = currentInput_;
  devices["current_output_guid"] = currentOutput_;
  return devices;
}

void StandinAudio::PostLists() const {
  Json::Value devices = Lists();
  devices["type"] = "audio_devices";
  post_(devices);
}

std::string StandinAudio::Replace(const Json::Value& command) {
  if (!IsDeviceList(command["input"]) || !IsDeviceList(command["output"])) {
    return "\"input\" and \"output\" must be arrays of {\"guid\",\"name\"} texts";
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    input_ = command["input"];
    output_ = command["output"];
    // A missing or non-boolean flag turns it off; the earlier value is not kept.
    alsaAdm_ = command["alsa_adm"].isBool() && command["alsa_adm"].asBool();
  }
  PostLists();
  return {};
}

void StandinAudio::SetCurrent(bool input, const Json::Value& message) {
  const Json::Value& guid = message["device_guid"];
  if (!guid.isString()) {
    VLOG(kLogWarning) << "StandinAudio: a device command without a text \"device_guid\"";
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    (input ? currentInput_ : currentOutput_) = guid.asString();
  }
  PostLists();
}

void StandinAudio::StartMetering() {
  std::lock_guard<std::mutex> lock(meterMutex_);
  if (metering_) return;
  metering_ = true;
  meterAlive_ = true;
  meter_ = std::thread(&StandinAudio::Meter, this, ++generation_);
}

void StandinAudio::StopMetering() {
  std::thread ending;
  {
    std::lock_guard<std::mutex> lock(meterMutex_);
    metering_ = false;
    ++generation_;
    // The thread is moved out under the lock but joined outside it, since Meter needs meterMutex_
    // to see the new generation and end.
    ending = std::move(meter_);
  }
  meterStop_.notify_all();
  if (ending.joinable()) ending.join();
  std::lock_guard<std::mutex> lock(meterMutex_);
  // A start may have come in during the join; its thread must stay reported as alive.
  if (!metering_) meterAlive_ = false;
}

void StandinAudio::Meter(unsigned generation) {
  int step = 0;
  std::unique_lock<std::mutex> lock(meterMutex_);
  while (generation_ == generation) {
    Json::Value level(Json::objectValue);
    level["type"] = "input_vu_meter";
    // Step 0 gives -60, step 10 gives 0, then the ramp wraps.
    level["value"] = -60.0 + 6.0 * step;
    step = (step + 1) % 11;
    lock.unlock();
    post_(level);
    lock.lock();
    // A stop ends this wait at once, also when it came during the post.
    meterStop_.wait_for(lock, std::chrono::milliseconds(100), [&] { return generation_ != generation; });
  }
}
