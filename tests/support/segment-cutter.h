#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace testsupport {

// The core's side of a segment that another part maps: cuts the file at `path` short and gives
// it its `whole` size back, over and over, on a thread of its own until Stop.
class SegmentCutter {
 public:
  SegmentCutter(std::string path, off_t whole) : path_(std::move(path)), whole_(whole) {
    thread_ = std::thread([this] {
      while (cutting_) {
        truncate(path_.c_str(), 4096);
        truncate(path_.c_str(), whole_);
      }
    });
  }
  ~SegmentCutter() { Stop(); }
  SegmentCutter(const SegmentCutter&) = delete;
  SegmentCutter& operator=(const SegmentCutter&) = delete;

  // Ends the loop; true when the file has its whole size again.
  bool Stop() {
    cutting_ = false;
    if (thread_.joinable()) thread_.join();
    return truncate(path_.c_str(), whole_) == 0;
  }

 private:
  const std::string path_;
  const off_t whole_;
  std::atomic<bool> cutting_{true};
  std::thread thread_;
};

}  // namespace testsupport
