/*
 * Keeps the log lines in file-wide storage, because the sink is a plain function that carries no
 * object. All LogCapture objects therefore share one list and one sink, so only one should live at
 * a time.
 */
#include "log-capture.h"

#include "common/foundation/log-message.h"

namespace {

std::mutex g_mutex;
std::vector<LogCapture::Line> g_lines;

void Collect(int severity, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.push_back({severity, text});
}

}  // namespace

LogCapture::LogCapture() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Emptied before the sink is set, so lines from an earlier capture are not counted.
    g_lines.clear();
  }
  SetLogSink(&Collect);
}

LogCapture::~LogCapture() {
  SetLogSink(nullptr);
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lines;
}

int LogCapture::Count(const std::string& text) const {
  int count = 0;
  for (const Line& line : Lines()) count += line.text == text ? 1 : 0;
  return count;
}

int LogCapture::CountPrefix(const std::string& prefix) const {
  int count = 0;
  // Searching backwards from position 0 can match only at the start.
  for (const Line& line : Lines()) count += line.text.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}
