/*
 * Builds WAV files in memory, collects log lines and supplies the Qt application for the sound
 * tests. MonoWav puts a format chunk and a sample chunk together through RiffFile, with numbers
 * written byte by byte in little-endian order. The log lines sit in one process-wide list behind a
 * mutex, filled by Sink while a LogLines instance lives.
 */
#include "media-test-support.h"

#include "support/test-env.h"

namespace mediatest {

namespace {

void PutLe32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

void PutLe16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value));
  out.push_back(static_cast<char>(value >> 8));
}

std::mutex g_logMutex;
std::vector<std::string> g_log;

void Sink(int, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log.push_back(text);
}

}  // namespace

std::string RiffFile(const std::vector<std::pair<std::string, std::string>>& chunks) {
  std::string body = "WAVE";
  for (const auto& [id, content] : chunks) {
    body += id;
    PutLe32(body, static_cast<uint32_t>(content.size()));
    body += content;
    // RIFF chunks start at even offsets. The size field keeps the unpadded length: 3 bytes of
    // content are announced as 3 but take 4.
    if (content.size() % 2) body.push_back('\0');
  }
  std::string file = "RIFF";
  // Counts "WAVE" and the chunks, not the 8 bytes of "RIFF" and the size itself.
  PutLe32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

std::string FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  std::string body;
  PutLe16(body, tag);
  PutLe16(body, channels);
  PutLe32(body, rate);
  // Bytes per second, then bytes per frame: mono 16-bit at 22,050 Hz gives 44,100 and 2.
  PutLe32(body, rate * channels * bits / 8);
  PutLe16(body, static_cast<uint16_t>(channels * bits / 8));
  PutLe16(body, bits);
  return body;
}

std::string Samples16(const std::vector<int16_t>& samples) {
  std::string body;
  for (int16_t sample : samples) PutLe16(body, static_cast<uint16_t>(sample));
  return body;
}

std::string MonoWav(const std::vector<int16_t>& samples, uint32_t rate) {
  return RiffFile({{"fmt ", FmtBody(1, 1, rate, 16)}, {"data", Samples16(samples)}});
}

std::string WriteTestFile(const std::string& name, const std::string& content) {
  const std::string path = testsupport::Dirs().root + "/" + name;
  testsupport::WriteFile(path, content);
  return path;
}

LogLines::LogLines() {
  Clear();
  SetLogSink(&Sink);
}

LogLines::~LogLines() {
  SetLogSink(nullptr);
}

std::vector<std::string> LogLines::Texts() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  return g_log;
}

int LogLines::Count(const std::string& text) {
  int count = 0;
  for (const std::string& line : Texts()) count += line == text ? 1 : 0;
  return count;
}

void LogLines::Clear() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log.clear();
}

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "media_tests";
  static char* argv[] = {name, nullptr};
  // Never deleted. Qt keeps referring to argc and argv, so these are static.
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

}  // namespace mediatest
