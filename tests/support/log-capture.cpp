/*
 * Keeps the process's log in memory: the constructor empties the list and installs Collect as the
 * sink, and the destructor puts the former sink back. Other threads may log meanwhile, so a mutex
 * guards the shared list. The queries work on the copy Lines() returns and compare without holding
 * the lock.
 */
#include "support/log-capture.h"

#include <algorithm>
#include <mutex>

#include "common/foundation/log-message.h"
#include "support/wait-for.h"

namespace testsupport {
namespace {

// The sink is a plain function: the lines live here, not in the capture object.
std::mutex g_mutex;
// Outlives the capture: its lines stay here until the next capture clears them.
std::vector<LogCapture::Line> g_lines;
// One slot for the sink to restore, which is why captures must not overlap.
LogSink g_previous = nullptr;

void Collect(int severity, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.push_back({severity, text});
}

template <typename Keep>
int CountIf(const LogCapture& capture, Keep keep) {
  // One copy for both iterators: two calls to Lines() would give a begin and an end from different
  // vectors.
  const std::vector<LogCapture::Line> lines = capture.Lines();
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), keep));
}

}  // namespace

LogCapture::LogCapture() {
  // Cleared before the sink is set, so a line logged right after the switch is not wiped.
  Clear();
  g_previous = SetLogSink(&Collect);
}

LogCapture::~LogCapture() {
  SetLogSink(g_previous);
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lines;
}

std::vector<std::string> LogCapture::Texts() const {
  std::vector<std::string> texts;
  for (const Line& line : Lines()) texts.push_back(line.text);
  return texts;
}

std::vector<std::string> LogCapture::At(int severity) const {
  std::vector<std::string> texts;
  for (const Line& line : Lines()) {
    if (line.severity == severity) texts.push_back(line.text);
  }
  return texts;
}

std::vector<std::string> LogCapture::AtLeast(int severity) const {
  std::vector<std::string> texts;
  for (const Line& line : Lines()) {
    if (line.severity >= severity) texts.push_back(line.text);
  }
  return texts;
}

std::vector<std::string> LogCapture::WithPrefix(const std::string& prefix) const {
  std::vector<std::string> texts;
  for (const Line& line : Lines()) {
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // without scanning the line.
    if (line.text.rfind(prefix, 0) == 0) texts.push_back(line.text);
  }
  return texts;
}

int LogCapture::Count(const std::string& text, int severity) const {
  return CountIf(*this, [&](const Line& line) {
    return line.text == text && (severity == kAnySeverity || line.severity == severity);
  });
}

bool LogCapture::Has(const std::string& text, int severity) const {
  return Count(text, severity) > 0;
}

int LogCapture::CountPrefix(const std::string& prefix) const {
  return CountIf(*this, [&](const Line& line) { return line.text.rfind(prefix, 0) == 0; });
}

bool LogCapture::HasPrefix(const std::string& prefix) const {
  return CountPrefix(prefix) > 0;
}

int LogCapture::CountContaining(const std::string& part) const {
  return CountIf(*this,
                 [&](const Line& line) { return line.text.find(part) != std::string::npos; });
}

bool LogCapture::HasContaining(const std::string& part) const {
  return CountContaining(part) > 0;
}

bool LogCapture::WaitForContaining(const std::string& part,
                                   std::chrono::milliseconds deadline) const {
  return testsupport::WaitFor([&] { return HasContaining(part); }, deadline);
}

std::vector<LogCapture::Line> LogCapture::Take() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<Line> lines;
  // Swapped under the lock: a line logged at the same moment lands in this result or in the next,
  // whereas Lines() followed by Clear() could lose it.
  lines.swap(g_lines);
  return lines;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
}

}  // namespace testsupport
