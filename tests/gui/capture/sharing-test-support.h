#pragma once

// Test support of the sharing model and its documents: a private X server with a window
// manager (so a test sees exactly its own windows and monitors), a stand-in for the core's
// Service pipe that records what it is sent, and JSON helpers.

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <QRect>

#include <json/value.h>

#include "gui/capture/sharing-info.h"
#include "support/private-display.h"
#include "support/recording-pipe.h"

namespace sharingtest {

using testsupport::PrivateDisplay;

// The core's Service pipe "Velnor_Service_CP": records every message in arrival order and
// answers the requests whose senders wait ("set_grabber_restart_info", "get_grabber_restart_info",
// "send_all_sharing_information_to_peer"). The icons of the last one are read from their
// segment before the answer, as the core does.
class ServiceRecorder : public testsupport::RecordingPipe {
 public:
  // The icon segment of one "send_all_sharing_information_to_peer".
  struct Segment {
    std::string bytes;
    bool opened = false;
  };

  ServiceRecorder();
  ~ServiceRecorder() override;

  // The segment of each "send_all_sharing_information_to_peer", in arrival order.
  std::vector<Segment> Segments();
  // Off: requests that wait for an answer get their connection closed instead.
  void SetAnswering(bool answering);

 private:
  std::mutex mutex_;
  std::vector<Segment> segments_;
};

// Replaces each "{key}" of `text` by its value.
std::string Substitute(std::string text, const std::map<std::string, std::string>& values);
// Compact text, with members sorted, for comparing documents as the peers read them.
std::string Compact(const Json::Value& value);

// A grabber manager whose answers the test sets; it records the calls that change the share.
class FakeShareGrabber : public MainShareGrabber {
 public:
  int32_t type = 1;
  GrabMode mode = GrabMode::kNone;
  bool follow = false;
  int64_t sharedScreen = -1;
  int64_t sharedWindow = -1;
  int64_t sharedArea = -1;
  bool geometryReadable = true;
  DesktopGeometry geometry;
  std::vector<std::string> calls;

  int32_t GetGrabType() override { return type; }
  GrabMode GetGrabMode() override { return mode; }
  bool GetDesktopGeometry(DesktopGeometry* out) override {
    if (!geometryReadable) return false;
    *out = geometry;
    return true;
  }
  int64_t GetSharedScreenIndex() override { return sharedScreen; }
  int64_t GetSharedWindowIndex() override { return sharedWindow; }
  int64_t GetSharedAreaIndex() override { return sharedArea; }
  bool IsFollowMouse() override { return follow; }
  void SetFollowMouse(bool value) override;
  void SetGrabMode(GrabMode value) override;
  void ShareScreen(int64_t index) override;
  void ShareWindow(int64_t window) override;
  void ShareScreenArea(int64_t screen, int32_t left, int32_t top, int32_t right,
                       int32_t bottom) override;
};

// Screens at (0, 0) 1920 x 1080 (primary), (1920, 0) 1280 x 1024 and (-1280, 56) 1280 x 1024.
DesktopGeometry ThreeScreens();

// The 48 x 48 picture that the test windows of kind "icon" carry.
QImage TestWindowIcon();

// A child's report: a JSON document written to a file that the parent reads after the child
// ended.
bool WriteReport(const std::string& path, const Json::Value& report);
Json::Value ReadReport(const std::string& path);

}  // namespace sharingtest
