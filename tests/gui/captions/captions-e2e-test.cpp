// velnor-gui started by the core stand-in: the app language at start, captions in the floating
// window, an AI card answered with a click, and the transcript saved from the main window.
#include <string>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include "support/core-standin.h"
#include "support/gui-programs.h"
#include "support/json.h"
#include "support/process-events.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

namespace {

using testsupport::CoreSendToGui;
using testsupport::Parse;

class CaptionsE2eTest : public testsupport::GuiProgramsTest {
 protected:
  void Send(const char* json) { ASSERT_EQ(CoreSendToGui(Parse(json))["status"], "ok") << json; }
  // The bounding box of the saturated purple below the window's top fifth (null when none).
  static QRect AccentArea(const QImage& window) {
    QRect area;
    for (int y = window.height() / 5; y < window.height(); ++y) {
      for (int x = 0; x < window.width(); ++x) {
        const QColor c = window.pixelColor(x, y);
        if (c.blue() > 150 && c.green() < 110 && c.red() > 70) area |= QRect(x, y, 1, 1);
      }
    }
    return area;
  }
  // "Save" is the transcript page's one filled accent button, below the search field's accent
  // border: found in the main window's picture and clicked.
  void ClickTranscriptSave() {
    ASSERT_TRUE(ActivateMainWindow());
    QRect save;
    ASSERT_TRUE(testsupport::WaitFor([&] {
      save = AccentArea(QImage(QString::fromStdString(ShootMainWindow())));
      return save.width() > 40 && save.height() > 20;
    })) << "no Save button";
    ASSERT_TRUE(Xdo("mousemove --window " + MainWindowId() + " " +
                    std::to_string(save.center().x()) + " " +
                    std::to_string(save.center().y()) + " click 1"));
  }
  // The visible windows of velnor-gui that are as wide as `width`.
  int VisibleWindowsOfWidth(int width) const {
    int count = 0;
    for (const std::string& id : display_.VisibleWindows(GuiPid(), ".*")) {
      const std::string info = display_.Run("xwininfo -id " + id);
      if (info.find("Width: " + std::to_string(width) + "\n") != std::string::npos) ++count;
    }
    return count;
  }
};

TEST_F(CaptionsE2eTest, CaptionsShowAndACardIsAnsweredOnce) {
  StartSignedInDemo();
  ASSERT_TRUE(WaitForCommand("captions_app_language"));
  EXPECT_EQ(Commands("captions_app_language").size(), 1u) << "told once, at start";

  Send(R"({"type":"captions_state","enabled":true})");
  ASSERT_TRUE(testsupport::WaitFor([&] { return VisibleWindowsOfWidth(696) == 1; },
                                   std::chrono::seconds(30)));
  Send(R"({"type":"caption","id":1,"mine":true,"text":"hello everyone","final":true})");
  Send(R"({"type":"caption","id":2,"from":"t1","from_name":"Ann","text":"hi"})");
  Send(R"({"type":"caption","id":2,"from":"t1","from_name":"Ann","text":"hi there","final":true})");
  Send(R"({"type":"caption","id":3,"from":"t2","from_name":"Bob","text":"morning"})");
  EXPECT_EQ(VisibleWindowsOfWidth(696), 1);

  // The model comes from the server stand-in, which has none: the download fails, the core is
  // not told.
  Json::Value location = Parse(R"({"type":"updated_configuration","configuration_type":"captions","configuration_key":"models_url"})");
  location["configuration_value"] = server_.BaseUrl() + "/models/whisper/v1/";
  ASSERT_EQ(CoreSendToGui(location)["status"], "ok");
  // The new location and the request travel on separate connections: a request that overtook
  // the location fails on the old one and is asked again.
  const std::string failure = "CaptionModelDownloader: Error transferring " + server_.BaseUrl() +
                              "/models/whisper/v1/ggml-small-q5_1.bin - server replied: Not Found";
  bool failed = false;
  for (int attempt = 0; attempt < 5 && !failed; ++attempt) {
    Send(R"({"type":"captions_model_needed","model":"standard"})");
    failed = testsupport::WaitFor([&] { return HasLog(failure); }, std::chrono::seconds(10));
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(Commands("captions_refresh").empty());
  // The window as velnor-gui drew it: the failure, then the three lines, the own one as "You".
  const std::string picture = testsupport::Dirs().root + "/captions-e2e.png";
  ASSERT_EQ(display_.Status("import -window root " + picture), 0);
  testsupport::SaveScreenshot(QImage(QString::fromStdString(picture)), "captions-e2e");

  Send(R"({"type":"ai_card","id":"e1","kind":"ask","from":"t1","from_name":"Ann","text":"May I?","expires_in":60})");
  ASSERT_TRUE(testsupport::WaitFor([&] { return VisibleWindowsOfWidth(376) == 1; },
                                   std::chrono::seconds(30)));
  // "Accept" sits at the card's lower right; the card at the top right of the 1280 px screen.
  ASSERT_TRUE(Xdo("mousemove 1194 113"));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        Xdo("click 1");
        return !Commands("ai_card_answer").empty();
      },
      std::chrono::seconds(30), std::chrono::milliseconds(300)));
  ASSERT_TRUE(testsupport::WaitFor([&] { return VisibleWindowsOfWidth(376) == 0; }));
  // The session's participants as the core announces them: the local user and Ann.
  Send(R"({"type":"session_id","session_id":"captions-e2e"})");
  Send(R"({"type":"add_remote_user","session_token":"0","username":"Demo",
           "email":"demo@velnor.example","color":"#3366ff","privileges":"administrator",
           "inputToken":false,"connection_type":"local"})");
  Send(R"({"type":"add_remote_user","session_token":"t1","username":"Ann","email":"ann@x.io",
           "color":"#ff6633","privileges":"user","inputToken":false,"connection_type":"contact"})");
  // The session ends: the window goes, and the main window offers the transcript of the two
  // final lines.
  Send(R"({"type":"captions_state","enabled":false,"ended":true})");
  ASSERT_TRUE(WaitForLog("Application: show session transcript 2"));
  EXPECT_TRUE(testsupport::WaitFor([&] { return VisibleWindowsOfWidth(696) == 0; }));
  ASSERT_NO_FATAL_FAILURE(ClickTranscriptSave());
  ASSERT_TRUE(WaitForLog("CaptionsManager: transcript saved, 2 lines"));
  const QDir transcripts(QString::fromStdString(testsupport::Dirs().data + "/Velnor/Transcripts"));
  const QStringList saved = transcripts.entryList(QDir::Files);
  ASSERT_EQ(saved.size(), 1) << saved.join(", ").toStdString();
  QFile file(transcripts.filePath(saved.front()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral(": hello everyone\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("] Ann: hi there\n"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("morning"))) << "a line never final is not kept";
  // The user first, once; then Ann.
  EXPECT_TRUE(text.contains(
      QStringLiteral("\nParticipants: Demo (demo@velnor.example), Ann (ann@x.io)\n")))
      << text.toStdString();

  const auto answers = Commands("ai_card_answer");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], Parse(R"({"type":"ai_card_answer","id":"e1","to":"t1","answer":"accept"})"));
}

// A hosted session with captions, ended with the floating bar's End as a user ends it: the core
// ends the session, and the transcript page stays up over the contacts it returns to, so the
// transcript can still be saved.
TEST_F(CaptionsE2eTest, EndingAHostedSessionOffersItsTranscript) {
  coreArgs_ = {"--config-set", "session_bar/always_show=true", "--config-set",
               R"(onboarding/seen=["add_contact","instant_meeting","schedule_meeting",)"
               R"("contact_call","contact_chat","host_select_share","host_interaction_mode"])"};
  StartSignedInDemo();
  Send(R"({"type":"session_id","session_id":"e2e-captions"})");
  ASSERT_TRUE(WaitForLog("StatusProfileWidget: in call state none to in call state host"));
  Send(R"({"type":"add_remote_user","username":"Ann","color":"#3366ff","privileges":"user",
           "inputToken":false,"session_token":"t1","connection_type":"web"})");
  ASSERT_TRUE(WaitForLog(
      "User list (session) changed, user count: 1, invite count: 0, Slack call state: false, "
      "MSTeams call state: false"));
  Send(R"({"type":"captions_state","enabled":true})");
  Send(R"({"type":"caption","id":1,"from":"t1","from_name":"Ann","text":"see you","final":true})");
  ASSERT_TRUE(testsupport::WaitFor([&] { return VisibleWindowsOfWidth(696) == 1; },
                                   std::chrono::seconds(30)));

  // The floating bar (the window marked so); its End button 53 px from its right edge.
  QRect bar;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const std::string& id : display_.VisibleWindows(GuiPid(), ".*")) {
          if (display_.Run("xprop -id " + id + " Velnor_floating_window").find("= 1") !=
              std::string::npos) {
            bar = Geometry(id);
            return !bar.isEmpty();
          }
        }
        return false;
      },
      std::chrono::seconds(60)));
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(bar.right() - 53) + " " +
                  std::to_string(bar.center().y()) + " click 1"));
  ASSERT_TRUE(WaitForCommand("close_session"));
  ASSERT_TRUE(WaitForLog("StatusProfileWidget: in call state host, swaping session is 0"));
  ASSERT_TRUE(WaitForLog("Application: show session transcript 1"));
  EXPECT_TRUE(testsupport::WaitFor([&] { return VisibleWindowsOfWidth(696) == 0; }));

  ASSERT_NO_FATAL_FAILURE(ClickTranscriptSave());
  EXPECT_TRUE(WaitForLog("CaptionsManager: transcript saved, 1 lines"))
      << "the transcript page was not there to save from";
}

}  // namespace
