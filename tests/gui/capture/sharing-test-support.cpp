/*
 * Supplies the sharing tests with a recording pipe, a scripted grabber, a fixed three-screen
 * desktop and JSON helpers. For each sharing message, the pipe's handler copies the icon bytes out
 * of shared memory and stores them under a mutex, and tests later fetch those copies through the
 * same mutex. The fake grabber keeps its state in public fields, so a test can set the answers and
 * then compare the logged calls. Reports travel from a child process to its parent as a file that
 * appears under its final name by a rename.
 */
#include "sharing-test-support.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "support/json.h"
#include "support/test-env.h"
#include "support/test-windows.h"
#include "support/wait-for.h"

namespace sharingtest {

namespace {

// The order matters: SetAnswering pairs each index with its reply, and Segments() counts messages
// by index 1.
const char* const kAnsweredTypes[] = {
    "set_grabber_restart_info", "send_all_sharing_information_to_peer", "get_grabber_restart_info"};

}  // namespace

// Replies and the message handler are in place before Serve is called, so even the first message
// finds both.
ServiceRecorder::ServiceRecorder() : RecordingPipe(kServicePipe) {
  SetAnswering(true);
  OnMessage([this](const Json::Value& message) {
    if (testsupport::TypeOf(message) != "send_all_sharing_information_to_peer") return;
    Segment read;
    // A message without a segment name still adds an entry, with opened left false, so that
    // entries stay in step with messages.
    if (message.isMember("shared_memory_name")) {
      uint64_t total = 0;
      // The segment holds the icons back to back, so its length is the sum of their sizes: sizes
      // of 100 and 50 make 150 bytes to map and copy.
      for (const Json::Value& size : message["icons_sizes"]) total += size.asUInt64();
      SharedMemory segment;
      if (segment.Init(message["shared_memory_name"].asString(), static_cast<uint32_t>(total),
                       false, true)) {
        if (const void* bytes = segment.Map()) {
          read.bytes.assign(static_cast<const char*>(bytes), total);
          read.opened = true;
        }
        segment.Release();
      }
    }
    // Mapping and copying are done by now, so the lock covers just the append.
    std::lock_guard<std::mutex> lock(mutex_);
    segments_.push_back(read);
  });
  Serve({.verbose = true});
}

ServiceRecorder::~ServiceRecorder() {
  // The handler uses mutex_ and segments_, which are destroyed before the base class is, so
  // serving has to end here while they still exist.
  Stop();
}

std::vector<ServiceRecorder::Segment> ServiceRecorder::Segments() {
  // A message is recorded just before its segment is read: the reads of those recorded so far.
  const std::size_t messages = OfType(kAnsweredTypes[1]).size();
  // More messages may arrive after the count was taken, hence at least as many rather than exactly
  // as many. The result of the wait is ignored: after a timeout the caller gets the segments read
  // so far.
  testsupport::WaitFor([&] {
    std::lock_guard<std::mutex> lock(mutex_);
    return segments_.size() >= messages;
  });
  std::lock_guard<std::mutex> lock(mutex_);
  return segments_;
}

void ServiceRecorder::SetAnswering(bool answering) {
  using testsupport::PipeReply;
  // The answer to get_grabber_restart_info carries data, a desktop grab of index 0, while the
  // other two requests get a plain ok status.
  Json::Value restart(Json::objectValue);
  restart["first_boot"] = false;
  restart["grab_info"]["grab_mode"] = "Desktop";
  restart["grab_info"]["grab_index"] = 0;
  const Json::Value ok = testsupport::StatusReply("ok");
  SetReply(kAnsweredTypes[0], answering ? PipeReply::Json(ok) : PipeReply::Close());
  SetReply(kAnsweredTypes[1], answering ? PipeReply::Json(ok) : PipeReply::Close());
  SetReply(kAnsweredTypes[2], answering ? PipeReply::Json(restart) : PipeReply::Close());
}

void FakeShareGrabber::SetFollowMouse(bool value) {
  follow = value;
  calls.push_back(std::string("SetFollowMouse ") + (value ? "true" : "false"));
}

void FakeShareGrabber::SetGrabMode(GrabMode value) {
  mode = value;
  // Setting a mode alone forgets whatever was shared. The Share methods below set the mode as well
  // and leave just their own index different from -1.
  sharedScreen = sharedWindow = sharedArea = -1;
  calls.push_back("SetGrabMode " + GrabModeName(value));
}

void FakeShareGrabber::ShareScreen(int64_t index) {
  mode = GrabMode::kDesktop;
  sharedWindow = sharedArea = -1;
  sharedScreen = index;
  calls.push_back("ShareScreen " + std::to_string(index));
}

void FakeShareGrabber::ShareWindow(int64_t window) {
  mode = GrabMode::kWindow;
  sharedScreen = sharedArea = -1;
  sharedWindow = window;
  calls.push_back("ShareWindow " + std::to_string(window));
}

void FakeShareGrabber::ShareScreenArea(int64_t screen, int32_t left, int32_t top, int32_t right,
                                       int32_t bottom) {
  mode = GrabMode::kScreenArea;
  sharedScreen = sharedWindow = -1;
  // Only the screen's index is kept as state; the rectangle can be seen solely in the recorded
  // call.
  sharedArea = screen;
  calls.push_back("ShareScreenArea " + std::to_string(screen) + " " + std::to_string(left) + " " +
                  std::to_string(top) + " " + std::to_string(right) + " " + std::to_string(bottom));
}

DesktopGeometry ThreeScreens() {
  DesktopGeometry geometry;
  const QRect rects[] = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024),
                         QRect(-1280, 56, 1280, 1024)};
  // The desktop starts at the left edge of the third screen, so x is negative. The widths add up
  // to 4480, and the height is 1080 because the third screen also ends there: 56 + 1024.
  geometry.x = -1280;
  geometry.y = 0;
  geometry.width = 1280 + 1920 + 1280;
  geometry.height = 1080;
  geometry.primary_screen_index = 0;
  for (int i = 0; i < 3; ++i) {
    SharableResourceDescription screen;
    screen.handle = screen.screen_index = i;
    screen.left = rects[i].x();
    screen.top = rects[i].y();
    screen.width = rects[i].width();
    screen.height = rects[i].height();
    // Desktop positions count from the desktop's own corner: the third screen gets -1280 + 1280 =
    // 0, the primary 1280 and the second 3200.
    screen.left_on_desktop = screen.left - geometry.x;
    screen.top_on_desktop = screen.top - geometry.y;
    geometry.screens.push_back(screen);
  }
  return geometry;
}

QImage TestWindowIcon() {
  QImage icon(48, 48, QImage::Format_ARGB32);
  icon.fill(kTestIconColour);
  return icon;
}

std::string Substitute(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    const std::string marker = "{" + key + "}";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
      text.replace(at, marker.size(), value);
      // Continuing after the inserted value keeps a value that contains its own marker from being
      // replaced forever. Keys are taken in sorted order, so a value that contains the marker of a
      // later key is still expanded.
      at += value.size();
    }
  }
  return text;
}

std::string Compact(const Json::Value& value) {
  // Through text and back: integers compare alike whichever of int and uint made them.
  return WriteCompactJson(testsupport::Parse(WriteCompactJson(value)));
}

bool WriteReport(const std::string& path, const Json::Value& report) {
  std::ofstream file(path + ".tmp");
  file << WriteCompactJson(report);
  // Closing first flushes the text, so that a failed write shows in good(). The rename comes last,
  // and thus a reader finds either no new report or a complete one.
  file.close();
  return file.good() && std::rename((path + ".tmp").c_str(), path.c_str()) == 0;
}

Json::Value ReadReport(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  // A file that is absent and one that is empty both end up here. The failure is not fatal: the
  // test is marked as failed and goes on with a null value.
  if (text.str().empty()) {
    ADD_FAILURE() << "no report at " << path;
    return Json::Value();
  }
  return testsupport::Parse(text.str());
}

}  // namespace sharingtest
