// The command-line tool's stand-in. Each run appends its arguments as one JSON line to
// $VELNOR_RUNTIME_DIR/velnor-cli-argv.jsonl, then does what $VELNOR_RUNTIME_DIR/velnor-cli-script.json
// says: {"mode": "report", "report": TEXT} prints TEXT; "silent" prints nothing; "flood" prints
// without end; "hang" keeps its output open and never ends. Without a script it reports no app.

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <json/json.h>

namespace {

std::string RuntimeFile(const char* name) {
  const char* dir = std::getenv("VELNOR_RUNTIME_DIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

bool WriteAll(const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = write(1, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Json::Value line(Json::objectValue);
  line["type"] = "argv";
  for (int i = 0; i < argc; ++i) line["argv"].append(argv[i]);
  Json::StreamWriterBuilder compact;
  compact["indentation"] = "";
  std::ofstream(RuntimeFile("velnor-cli-argv.jsonl"), std::ios::app)
      << Json::writeString(compact, line) << "\n";

  Json::Value script;
  std::ifstream scriptFile(RuntimeFile("velnor-cli-script.json"));
  if (scriptFile) {
    std::string errors;
    if (!Json::parseFromStream(Json::CharReaderBuilder(), scriptFile, &script, &errors)) {
      std::cerr << "velnor stand-in: the script is not JSON: " << errors << "\n";
      return 2;
    }
  }
  const std::string mode = script["mode"].isString() ? script["mode"].asString() : "report";
  if (mode == "silent") return 0;
  if (mode == "hang") {
    for (;;) pause();
  }
  if (mode == "flood") {
    const std::string block(64 * 1024, ' ');
    while (WriteAll(block)) {
    }
    return 0;
  }
  const Json::Value& report = script["report"];
  return WriteAll(report.isString() ? report.asString() : std::string("{\"clients\": []}\n")) ? 0
                                                                                             : 1;
}
