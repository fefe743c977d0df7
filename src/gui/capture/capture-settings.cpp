/*
 * Keeps one process-wide reader behind a mutex; a read copies it and calls the copy unlocked, so a
 * reader may itself call these functions without deadlock.
 */
#include "gui/capture/capture-settings.h"

#include <mutex>

namespace {

std::mutex readerMutex;
CaptureSettingReader settingReader;

}  // namespace

void SetCaptureSettingReader(CaptureSettingReader reader) {
  std::lock_guard<std::mutex> lock(readerMutex);
  settingReader = std::move(reader);
}

bool ReadCaptureSetting(const std::string& section, const std::string& key) {
  CaptureSettingReader reader;
  {
    std::lock_guard<std::mutex> lock(readerMutex);
    reader = settingReader;
  }
  return reader ? reader(section, key) : false;
}
