/*
 * Hands out segmenters through a replaceable factory. Creation and replacement share one mutex,
 * and both reach the stored factory through a function-local static, built on first use, so a
 * caller during static initialization finds it ready.
 */
#include "common/media/background-remover/segmentation/person-segmenter.h"

#include <mutex>

#include "common/foundation/log-message.h"
#include "common/media/background-remover/segmentation/tflite-person-segmenter.h"

namespace {

// The embedded models on our runtime; nothing when the build has no models or they do not load.
std::unique_ptr<PersonSegmenter> MakeModelSegmenter() {
  auto segmenter = std::make_unique<TflitePersonSegmenter>();
  if (!segmenter->Init()) return nullptr;
  return segmenter;
}

std::mutex& FactoryMutex() {
  static std::mutex mutex;
  return mutex;
}

PersonSegmenter::Factory& CurrentFactory() {
  static PersonSegmenter::Factory factory = MakeModelSegmenter;
  return factory;
}

}  // namespace

std::unique_ptr<PersonSegmenter> PersonSegmenter::Create() {
  Factory factory;
  {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    // Copied under the lock and run after it: a slow model load then holds up no other caller, and
    // a factory may itself call SetFactory without deadlock.
    factory = CurrentFactory();
  }
  std::unique_ptr<PersonSegmenter> segmenter = factory();
  if (!segmenter) VLOG(kLogError) << "PersonSegmenter: no segmentation available";
  return segmenter;
}

void PersonSegmenter::SetFactory(Factory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  // An empty function tests false here, so the stored factory is never empty and Create can call
  // it unchecked.
  CurrentFactory() = factory ? std::move(factory) : Factory(MakeModelSegmenter);
}
