#include <gtest/gtest.h>

#include "support/child-process.h"
#include "support/test-env.h"

namespace {

// Gives every test fresh private folders and environment.
class IsolationListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { testsupport::IsolateEnvironment(); }
  void OnTestEnd(const ::testing::TestInfo&) override { testsupport::RemoveIsolatedEnvironment(); }
};

}  // namespace

int main(int argc, char** argv) {
  if (auto code = testsupport::RunChildIfAsked(argc, argv)) return *code;
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new IsolationListener);
  return RUN_ALL_TESTS();
}
