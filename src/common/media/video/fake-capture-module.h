#pragma once

#include <map>
#include <string>

#include "common/media/video/capture-module-factory.h"

// Cameras for machines without one: each guid of `cameras` (guid -> name) delivers a moving
// I420 pattern (a bright bar that walks one column per frame) at the requested size and rate on
// a thread of its own. A guid of `failing` opens but refuses to start.
struct FakeCameraSet {
  std::map<std::string, std::string> cameras;
  std::map<std::string, std::string> failing;
};

std::unique_ptr<CaptureModuleFactory> MakeFakeCaptureModuleFactory(FakeCameraSet cameras);
