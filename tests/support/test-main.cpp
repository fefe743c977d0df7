#include <cstdio>

#include <gtest/gtest.h>

#include "common/foundation/log-forwarder.h"
#include "support/child-process.h"
#include "support/test-env.h"

namespace {

// Gives every test fresh private folders and environment.
class IsolationListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { testsupport::IsolateEnvironment(); }
  // A failed test's folder stays for a look at what it left (frames, logs, records).
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const bool failed = info.result() && info.result()->Failed();
    if (failed) std::printf("The test's folder is kept: %s\n", testsupport::Dirs().root.c_str());
    testsupport::RemoveIsolatedEnvironment(failed);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The tests' processes, child roles included, log as velnor-gui does.
  SetLogSink(&ForwardLogStatement);
  if (auto code = testsupport::RunChildIfAsked(argc, argv)) return *code;
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new IsolationListener);
  return RUN_ALL_TESTS();
}
