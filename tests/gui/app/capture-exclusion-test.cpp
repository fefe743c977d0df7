/*
 * Checks on an X display that the capture-exclusion calls set and clear a property on a native
 * window, and that the "exclude_app_from_capture" setting governs the plain calls but not the
 * forced ones. Each table case starts from a fresh ConfigManager, applies its setting, then runs
 * its steps through Apply and compares the window's property after each. PropertyReader looks from
 * a second X connection, so it has to let Qt's own connection catch up before it reads. On other
 * platforms the tests are skipped.
 */
#include "gui/app/capture-exclusion.h"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include "gui/app/config-manager.h"
#include "support/process-events.h"
#include "tray-test-helpers.h"

namespace {

// Reads the mark the way a grabber does: over a connection of its own.
class PropertyReader {
 public:
  PropertyReader() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~PropertyReader() { xcb_disconnect(connection_); }
  bool Ok() const { return !xcb_connection_has_error(connection_); }

  // The property's CARDINAL value, or nullopt when the window does not carry it.
  std::optional<uint32_t> Mark(WId window) {
    // A round trip on Qt's own connection first: its requests have reached the server.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The X server keeps requests in order only within one connection, so without waiting for this
    // reply the read below could overtake a property change still buffered by Qt. The focus itself
    // is of no interest; the reply is freed at once.
    free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()),
                                   nullptr));
    // XCB takes a counted string, hence the size without its terminating NUL. The 0 asks the
    // server to create an unknown atom, so a mark that was never set still gets past this step and
    // is reported as missing below.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection_,
                              xcb_intern_atom(connection_, 0, sizeof(kCaptureExclusionProperty) - 1,
                                              kCaptureExclusionProperty),
                              nullptr);
    if (!atom) return std::nullopt;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 0, static_cast<xcb_window_t>(window),
                                                atom->atom, XCB_ATOM_ANY, 0, 1),
                               nullptr);
    free(atom);
    std::optional<uint32_t> mark;
    // A missing property comes back as a valid reply with type None and format 0, so it fails here
    // and yields nullopt, as does a value of another type or size.
    if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 &&
        xcb_get_property_value_length(reply) == 4) {
      mark = *static_cast<uint32_t*>(xcb_get_property_value(reply));
    }
    // The value points into the reply's own memory, which is why it was copied into the optional
    // before this free.
    free(reply);
    return mark;
  }

 private:
  xcb_connection_t* connection_;
};

enum class Op { kExclude, kRestore, kForceExclude, kForceRestore, kSettingFalse };

void Apply(Op op, WId window) {
  switch (op) {
    case Op::kExclude:
      ExcludeWindowFromCapture(window);
      break;
    case Op::kRestore:
      RestoreWindowCapture(window);
      break;
    case Op::kForceExclude:
      SetWindowCaptureExcluded(window, true);
      break;
    case Op::kForceRestore:
      SetWindowCaptureExcluded(window, false);
      break;
    // Ignores the window: it changes the live setting between two steps, so a case can show what
    // later calls make of it.
    case Op::kSettingFalse: {
      Json::Value record(Json::objectValue);
      record["configuration_type"] = "screen_sharing";
      record["configuration_key"] = "exclude_app_from_capture";
      record["configuration_value"] = false;
      ConfigManager::Instance()->ApplySetting(record);
      break;
    }
  }
}

struct ExclusionStep {
  Op op;
  bool marked;  // whether the window carries the mark afterwards
};

struct ExclusionCase {
  const char* name;
  Json::Value setting;  // null: absent
  std::vector<ExclusionStep> steps;
};

class CaptureExclusionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed ASSERT in SetUp keeps the test body from running, while TearDown still
    // does.
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(reader_.Ok());
  }
  void TearDown() override { ConfigManager::DeleteInstance(); }

  traytest::ScopedApp<QApplication> app_;
  PropertyReader reader_;
};

TEST_F(CaptureExclusionTest, TheMarkFollowsTheSettingAndTheCalls) {
  // With the setting false, the plain calls do nothing in either direction: kExclude leaves the
  // window unmarked, kForceExclude marks it, kRestore leaves that mark in place, and kForceRestore
  // removes it. An absent setting or the text "no" acts like true.
  const std::vector<ExclusionCase> cases = {
      {"setting absent",
       Json::Value(),
       {{Op::kExclude, true}, {Op::kRestore, false}, {Op::kExclude, true}}},
      {"setting true", true, {{Op::kExclude, true}, {Op::kRestore, false}}},
      {"setting false",
       false,
       {{Op::kExclude, false},
        {Op::kForceExclude, true},
        {Op::kRestore, true},
        {Op::kForceRestore, false}}},
      {"setting not a flag", "no", {{Op::kExclude, true}, {Op::kRestore, false}}},
      {"restoring a window never excluded",
       true,
       {{Op::kForceRestore, false}, {Op::kRestore, false}, {Op::kExclude, true}}},
      {"a changed setting applies to later calls only",
       true,
       {{Op::kExclude, true},
        {Op::kSettingFalse, true},
        {Op::kRestore, true},
        {Op::kForceRestore, false},
        {Op::kExclude, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The singleton would otherwise carry the previous case's setting into this one.
    ConfigManager::DeleteInstance();
    if (!c.setting.isNull()) {
      Json::Value record(Json::objectValue);
      record["configuration_type"] = "screen_sharing";
      record["configuration_key"] = "exclude_app_from_capture";
      record["configuration_value"] = c.setting;
      ConfigManager::Instance()->ApplySetting(record);
    }
    QWidget window;
    // Asking for the id makes Qt create the native window, so there is something to mark without
    // showing it.
    const WId id = window.winId();
    EXPECT_EQ(reader_.Mark(id), std::nullopt);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      Apply(c.steps[i].op, id);
      EXPECT_EQ(reader_.Mark(id), c.steps[i].marked ? std::optional<uint32_t>(1) : std::nullopt);
    }
  }
}

TEST_F(CaptureExclusionTest, TheMarkStaysWhenTheWindowIsShownAndHidden) {
  QWidget window;
  window.resize(200, 100);
  ExcludeWindowFromCapture(window.winId());
  window.show();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return window.isVisible(); },
                                              std::chrono::seconds(10)));
  // The id is asked for again, so a native window replaced during show would be caught by its
  // missing mark.
  EXPECT_EQ(reader_.Mark(window.winId()), std::optional<uint32_t>(1));
  window.hide();
  QCoreApplication::processEvents();
  EXPECT_EQ(reader_.Mark(window.winId()), std::optional<uint32_t>(1));
}

}  // namespace
