#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A recording "xdg-open" first on PATH (of this process and the children it starts from now on):
// each address it is given, one a line. Qt's desktop services open addresses through it.
class FakeBrowser {
 public:
  FakeBrowser();
  std::vector<std::string> Opened() const;
  // Waits, processing Qt events, until `count` addresses were opened.
  bool WaitForCount(size_t count) const;

 private:
  std::string record_;
};

}  // namespace testsupport
