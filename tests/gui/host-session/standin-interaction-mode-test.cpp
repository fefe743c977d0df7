// The core stand-in's side of the interaction mode: it keeps the record in force and sends it
// back, with its own spectators-only flag set only by the host's request.

#include <gtest/gtest.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/recording-pipe.h"

namespace {

using testsupport::Parse;

TEST(StandinInteractionModeTest, RecordInForceWhicheverRequestComesFirst) {
  const struct {
    std::vector<const char*> requests;
    const char* last;  // the last record sent back
    size_t reports;
  } rows[] = {
      {{R"({"type":"host_interaction_mode_changed","data":{"type":"draw","include_host":true,"spectator_only_enabled":false}})",
        R"({"type":"spectator_mode_only_requested","enabled":true})"},
       R"({"include_host":true,"spectator_only_enabled":true,"type":"draw"})", 2},
      {{R"({"type":"spectator_mode_only_requested","enabled":true})",
        R"({"type":"host_interaction_mode_changed","data":{"type":"spotlight","spectator_only_enabled":false}})"},
       R"({"spectator_only_enabled":true,"type":"spotlight"})", 2},
      {{R"({"type":"host_interaction_mode_changed","data":"control"})",
        R"({"type":"spectator_mode_only_requested","enabled":"yes"})",
        R"({"type":"spectator_mode_only_requested","enabled":false})"},
       R"({"spectator_only_enabled":false,"type":"control"})", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.last);
    testsupport::RecordingPipe gui(kApplicationPipe);
    gui.Serve();
    testsupport::CoreStandin core;
    ASSERT_TRUE(core.Start());
    for (const char* request : row.requests) {
      // Each request has a connection of its own; the stand-in may take them in either order.
      ASSERT_EQ(SendPipeRequest(kServicePipe, Parse(request), nullptr), PipeRequestStatus::kOk);
    }
    ASSERT_TRUE(gui.WaitForCount("host_interaction_mode", row.reports));
    const std::vector<Json::Value> reports = gui.OfType("host_interaction_mode");
    EXPECT_EQ(reports.size(), row.reports);
    EXPECT_EQ(reports.back()["data"], Parse(row.last));
    core.Stop();
    gui.Stop();
  }
}

}  // namespace
