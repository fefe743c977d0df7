/*
 * Hands out segmenters through a replaceable factory, kept with its mutex in function-local
 * statics. Create copies the factory under the lock but calls it after release, so a slow factory
 * blocks nobody and one that calls SetFactory does not deadlock. With the default factory Create
 * logs an error and returns null.
 */
#include "common/media/background-remover/person-segmenter.h"

#include <mutex>

#include "common/foundation/log-message.h"

namespace {

// This build carries no model runtime: segmentation is unavailable until one is linked here.
std::unique_ptr<PersonSegmenter> MakeModelSegmenter() {
  return nullptr;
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
    factory = CurrentFactory();
  }
  std::unique_ptr<PersonSegmenter> segmenter = factory();
  if (!segmenter) VLOG(kLogError) << "PersonSegmenter: no segmentation available";
  return segmenter;
}

void PersonSegmenter::SetFactory(Factory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  // An empty factory restores the default, so Create can call what it copies without a check.
  CurrentFactory() = factory ? std::move(factory) : Factory(MakeModelSegmenter);
}
