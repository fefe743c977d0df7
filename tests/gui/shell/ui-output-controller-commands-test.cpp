// The output controller's contact, invitation, chat, sharing, device, account and life-cycle
// commands, as the core receives them on its Service pipe.

#include "gui/shell/ui-output-controller.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QSignalSpy>

#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "gui/capture/sharing-model.h"
#include "output-commands-test-support.h"
#include "support/child-process.h"
#include "support/process-events.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using namespace std::chrono_literals;
using namespace outputtest;

// One command, the messages the core receives when it answers "ok", and the failure texts that
// the controller logs when no core is there.
struct CommandCase {
  // Names the row in the failure trace of the first table test and in the time-limit message of
  // the run without a core.
  const char* name;
  // Takes the controller as an argument, so that the same row can run on the fixture's own
  // controller and on a separate one per row when there is no core.
  std::function<void(UiOutputController&)> call;
  // Compared as a whole list, so order counts and an extra message fails the row. An empty list
  // states that the command must send nothing.
  std::vector<std::string> sent;
  // Not always as long as "sent": a sign-out sends three messages, but without a core it logs just
  // the failed save, because the other two depend on that save being accepted. The length also
  // sets the row's time limit.
  std::vector<std::string> failures;
  // A new row whose invitation carries icon text has to set this. Otherwise it runs beside the
  // other icon rows under the same segment name, and a segment that already exists makes the
  // command fail before it sends.
  bool iconSegment = false;  // uses "velnor_is_sm": one such command at a time
};

// Two tests walk this table, one with a core that answers and one with none, so a new row needs
// both its messages and its failure texts. Each call builds a fresh table, which the second test
// extends with a row of its own.
std::vector<CommandCase> CommandTable() {
  using C = UiOutputController;
  // The row's lambda captures this by value, as the local is gone when the row runs. In the
  // expected message the icon text is emptied and replaced by a segment name and a size. The size
  // is the length of the text as given: "aWNvbg==" has 8 characters, hence 8.
  const Json::Value invite = Parse(
      R"({"action":"invite_contact","meeting_token":"m-1","contact":"c7","share":{"icon_sharing":"aWNvbg==","title":"Screen 1"}})");
  return {
      // Contacts, invitations and chat.
      {"contact message",
       [](C& c) { c.ContactMessage(Parse(R"({"action":"set_user_status","status":"busy"})")); },
       {R"({"type":"contact_message","need_reply":false,"data":{"action":"set_user_status","status":"busy"}})"},
       {"close window application message: failed."}},
      {"accepted join request with a token: no reply, no segment",
       [](C& c) {
         // This input has a token and an icon just like an invitation, yet the icon text stays in
         // the message and no reply is asked for. So it is the action that selects the segment
         // route, not the presence of a share.
         c.ContactMessage(Parse(
             R"({"action":"join_session_request_accepted","meeting_token":"m-2","share":{"icon_sharing":"eA=="}})"));
       },
       {R"({"type":"contact_message","need_reply":false,"data":{"action":"join_session_request_accepted","meeting_token":"m-2","share":{"icon_sharing":"eA=="}}})"},
       {"close window application message: failed."}},
      {"invitation with a token and an icon",
       [invite](C& c) { c.ContactMessage(invite); },
       {R"({"type":"contact_message","need_reply":true,"data":{"action":"invite_contact","meeting_token":"m-1","contact":"c7","share":{"icon_sharing":"","title":"Screen 1","shared_memory":{"name":"velnor_is_sm","size":8}}}})"},
       {"Send invitation: failed."},
       true},
      {"swap request never waits for a token",
       [](C& c) {
         // There is no meeting_token member here at all, and the request still goes out at once.
         // An invite_contact with an empty token, further down, sends nothing.
         c.ContactMessage(
             Parse(R"({"action":"request_swap_session","share":{"icon_sharing":"c3dhcA=="}})"));
       },
       {R"({"type":"contact_message","need_reply":true,"data":{"action":"request_swap_session","share":{"icon_sharing":"","shared_memory":{"name":"velnor_is_sm","size":8}}}})"},
       {"Send invitation: failed."},
       true},
      {"invitation without an icon",
       [](C& c) {
         // The input has no share object, but the message still carries one, with empty icon text
         // and a segment size of 0. The core can therefore read the same members whether or not
         // there is an icon.
         c.ContactMessage(Parse(R"({"action":"invite_contact","meeting_token":"m-3"})"));
       },
       {R"({"type":"contact_message","need_reply":true,"data":{"action":"invite_contact","meeting_token":"m-3","share":{"icon_sharing":"","shared_memory":{"name":"velnor_is_sm","size":0}}}})"},
       {"Send invitation: failed."}},
      {"invitation without a token waits for one",
       [](C& c) { c.ContactMessage(Parse(R"({"action":"invite_contact","meeting_token":""})")); },
       {},
       {}},
      {"contact message with a mistyped member is refused",
       [](C& c) { c.ContactMessage(Parse(R"({"action":"invite_contact","meeting_token":7})")); },
       {},
       {}},
      {"invitation whose share is not an object is refused",
       [](C& c) { c.ContactMessage(Parse(R"({"action":"request_swap_session","share":"icon"})")); },
       {},
       {}},
      {"remove all invitations of a contact",
       [](C& c) { c.RemoveAllInvitationsContact(); },
       {R"({"type":"contact_message","need_reply":false,"data":{"action":"remove_all_invitations"}})"},
       {"Send invite user: failed."}},
      {"join a contact without a token",
       [](C& c) { c.JoinUserByNativeClient(Parse(R"({"contact":"c7","meeting_token":""})")); },
       {R"({"type":"join_user_by_native_client","data":{"contact":"c7","meeting_token":""}})"},
       {"Join user by native client: failed."}},
      {"join a contact's meeting by its token sends nothing",
       [](C& c) { c.JoinUserByNativeClient(Parse(R"({"meeting_token":"m-9"})")); },
       {},
       {}},
      {"invitation by e-mail",
       [](C& c) {
         // The caller's own "type" must be overwritten, so "other" becomes "send_invitation_email"
         // while the remaining members pass through. The accented address checks that text outside
         // ASCII survives the trip.
         c.InvitationEmail(Parse(R"({"type":"other","email":"zoé@velnor.test","message":"hi"})"));
       },
       {R"({"type":"invite_user","data":{"type":"send_invitation_email","email":"zoé@velnor.test","message":"hi"}})"},
       {"Send invite user: failed."}},
      {"invitation link",
       [](C& c) { c.SendInvitationUrl(Parse(R"({"filepath":"/tmp/link.png","url":"u"})")); },
       {R"({"type":"invite_user","data":{"type":"send_invitation_url","filepath":"/tmp/link.png","url":"u"}})"},
       {"Send invite user: failed."}},
      {"remove one invitation",
       [](C& c) { c.RemoveInvitation("tok-1"); },
       {R"({"type":"invite_user","data":{"type":"remove_invitation","token":"tok-1"}})"},
       {"Send invite user: failed."}},
      {"remove all invitations",
       [](C& c) { c.RemoveAllInvitations(); },
       {R"({"type":"invite_user","data":{"type":"remove_all_invitations"}})"},
       {"Send invite user: failed."}},
      {"chat message",
       [](C& c) { c.LocalUserChatMessage(Parse(R"({"type":"chat","message":"héllo ✓"})")); },
       {R"({"type":"send_local_user_chat_message","message":"héllo ✓"})"},
       {"Send local user chat message: failed."}},
      {"no files offered",
       [](C& c) { c.LocalUserChatFiles({}); },
       {R"({"type":"send_local_user_chat_files","data":{"type":"list_files","array":null}})"},
       {"Send local user chat files: failed."}},
      {"upload validation",
       [](C& c) { c.RequestUploadValidateFile("key-1"); },
       {R"({"type":"send_local_user_chat_files","data":{"type":"request_upload_validate_file","key":"key-1"}})"},
       {"Send local user chat files: failed."}},
      {"upload cancelled",
       [](C& c) { c.CancelUploadFile("key-2"); },
       {R"({"type":"send_local_user_chat_files","data":{"type":"cancel_upload_file","key":"key-2"}})"},
       {"Send local user chat files: failed."}},
      // Sharing, devices and media.
      {"grabber mode none",
       [](C& c) { c.GrabberModeChanged(GrabMode::kNone); },
       {R"({"type":"grabber_mode_changed","mode":"None"})"},
       {"grabber mode changed: failed."}},
      {"grabber mode desktop",
       [](C& c) { c.GrabberModeChanged(GrabMode::kDesktop); },
       {R"({"type":"grabber_mode_changed","mode":"Desktop"})"},
       {"grabber mode changed: failed."}},
      {"grabber mode window",
       [](C& c) { c.GrabberModeChanged(GrabMode::kWindow); },
       {R"({"type":"grabber_mode_changed","mode":"Window"})"},
       {"grabber mode changed: failed."}},
      {"grabber mode area",
       [](C& c) { c.GrabberModeChanged(GrabMode::kScreenArea); },
       {R"({"type":"grabber_mode_changed","mode":"ScreenArea"})"},
       {"grabber mode changed: failed."}},
      {"grabber mode outside the four",
       [](C& c) { c.GrabberModeChanged(static_cast<GrabMode>(7)); },
       {R"({"type":"grabber_mode_changed","mode":"Unknown"})"},
       {"grabber mode changed: failed."}},
      {"voice only while nothing is shared",
       [](C& c) {
         // The exact mode "None" is what gives true. The rows below fix the neighbouring cases:
         // another mode or no grab_info gives false, and a grab_info that is not an object sends
         // nothing.
         c.CurrentSharingStateForSpectatorModeOnly(Parse(R"({"grab_info":{"grab_mode":"None"}})"));
       },
       {R"({"type":"audio_only","is_audio_only":true})"},
       {"Current sharing state for spectator mode only: failed."}},
      {"more than the voice while something is shared",
       [](C& c) {
         // Desktop stands for a mode other than "None", for which the flag turns to false.
         c.CurrentSharingStateForSpectatorModeOnly(
             Parse(R"({"grab_info":{"grab_mode":"Desktop"}})"));
       },
       {R"({"type":"audio_only","is_audio_only":false})"},
       {"Current sharing state for spectator mode only: failed."}},
      {"a state without grab information is not voice only",
       [](C& c) { c.CurrentSharingStateForSpectatorModeOnly(Parse(R"({"grab_type":"none"})")); },
       {R"({"type":"audio_only","is_audio_only":false})"},
       {"Current sharing state for spectator mode only: failed."}},
      {"a state with mistyped grab information is refused",
       [](C& c) { c.CurrentSharingStateForSpectatorModeOnly(Parse(R"({"grab_info":"None"})")); },
       {},
       {}},
      {"audio devices",
       [](C& c) { c.GetAudioDevices(); },
       {R"({"type":"get_audio_devices"})"},
       {"Get audio devices: failed."}},
      {"microphone state",
       [](C& c) { c.GetAudioInputMuted(); },
       {R"({"type":"get_audio_input_muted"})"},
       {"Get audio input muted: failed."}},
      {"camera state",
       [](C& c) { c.GetWebcamMuted(); },
       {R"({"type":"get_webcam_muted"})"},
       {"Get webcam muted: failed."}},
      {"video configuration",
       [](C& c) { c.InitVideoConfig(); },
       {R"({"type":"init_video_config"})"},
       {"Init video config: failed."}},
      {"microphone muted: stored, then told",
       [](C& c) { c.SaveAudioInputMuted(true, false); },
       {UpdateWith(R"({"audio":{"audio_input_muted":true}})"),
        R"({"type":"set_audio_input_muted","muted":true,"by_user":false})"},
       {"Save configuration: failed.", "Send mute audio: failed."}},
      {"camera muted",
       [](C& c) { c.SaveWebcamMuted(true); },
       {R"({"type":"set_webcam_muted","muted":true})"},
       {"Send mute audio: failed."}},
      {"microphone choice",
       [](C& c) { c.SaveInputAudioConfiguration("in-guid", "Micro ünd"); },
       {R"({"type":"set_audio_input_device","device_guid":"in-guid","device_name":"Micro ünd"})"},
       {"Save input audio configuration: failed."}},
      {"speakers choice",
       [](C& c) { c.SaveOutputAudioConfiguration("out-guid", "Speakers"); },
       {R"({"type":"set_audio_output_device","device_guid":"out-guid","device_name":"Speakers"})"},
       {"Save output audio configuration: failed."}},
      {"camera choice",
       [](C& c) { c.SaveWebcamConfiguration("cam-guid", "Camera"); },
       {R"({"type":"set_webcam_device","device_guid":"cam-guid","device_name":"Camera"})"},
       {"Save webcam configuration: failed."}},
      {"camera background",
       [](C& c) { c.SaveWebcamBackgroundConfiguration("/usr/share/velnor/bg.png"); },
       {R"({"type":"set_webcam_background","background_full_path":"/usr/share/velnor/bg.png"})"},
       {"Save webcam background configuration: failed."}},
      // Account routing and sign-in.
      {"new user name: account request and core command",
       [](C& c) { c.ConnectionStatus("change_username_profile", Parse(R"({"username":"Zoé"})")); },
       {R"({"type":"execute_host_command_on_peer","data":{"command":"change_name","new_username":"Zoé","session_token":"0"}})"},
       {"Change user's name: failed."}},
      {"sign-in without automatic sign-in",
       [](C& c) {
         // The cookie is stored as user_session, together with the e-mail and the token, and the
         // restart follows only once that save is accepted. The user_authenticated member appears
         // in neither message.
         c.ConnectionStatus(
             "join",
             Parse(
                 R"({"cookie":"user-session=abc","xsrf_token":"x-1","email":"a@velnor.test","user_authenticated":true})"));
       },
       {UpdateWith(
            R"({"server":{"user_session":"user-session=abc","user_email":"a@velnor.test","xsrf_token":"x-1"}})"),
        R"({"type":"signaling_server","command":"restart"})"},
       {"Save configuration: failed."}},
      {"sign-out",
       [](C& c) { c.ConnectionStatus("signout", Json::Value()); },
       {UpdateWith(R"({"server":{"user_session":"","xsrf_token":""}})"),
        R"({"type":"signaling_server","command":"stop","is_signout":true})",
        R"({"type":"close_session","quit_vn":false})"},
       {"Save configuration: failed."}},
      {"sign-in with an empty cookie is a sign-out",
       [](C& c) { c.ConnectionStatus("join", Parse(R"({"cookie":"","email":"a@velnor.test"})")); },
       {UpdateWith(R"({"server":{"user_session":"","xsrf_token":""}})"),
        R"({"type":"signaling_server","command":"stop","is_signout":true})",
        R"({"type":"close_session","quit_vn":false})"},
       {"Save configuration: failed."}},
      {"not signed in",
       [](C& c) { c.ConnectionStatus("not_logged_in", Json::Value()); },
       {R"({"type":"signaling_server","command":"stop"})"},
       {}},
      {"account request only",
       [](C& c) { c.ConnectionStatus("signin_proceed", Parse(R"({"email":"a@velnor.test"})")); },
       {},
       {}},
      {"sign-in with a mistyped cookie is refused",
       [](C& c) { c.ConnectionStatus("join", Parse(R"({"cookie":["user-session=abc"]})")); },
       {},
       {}},
      // Application life cycle and window notices.
      {"restart",
       [](C& c) { c.RestartApplication(); },
       {R"({"type":"restart_gui"})"},
       {"restart gui message: failed."}},
      {"window shown",
       [](C& c) { c.VisibleWindowApplication(true); },
       {R"({"type":"visible_window_application","visible":true})"},
       {"close window application message: failed."}},
      {"window not minimised",
       [](C& c) { c.MinimizedWindowApplication(false); },
       {R"({"type":"is_minimized_window_application","is_minimized":false})"},
       {"is minimized window application message: failed."}},
      {"remote desktop offered",
       [](C& c) { c.RemoteDesktopEnabled(true); },
       {R"({"type":"remote_desktop","enabled":true})"},
       {"Status session bar: failed."}},
      {"presence to restore",
       [](C& c) { c.SaveOldUserStatus(Parse(R"({"old_user_status":"away","other":1})")); },
       {R"({"type":"save_old_user_status","old_user_status":"away"})"},
       {"remove all peers: failed."}},
      {"no presence to restore",
       [](C& c) { c.SaveOldUserStatus(Parse(R"({"other":1})")); },
       {R"({"type":"save_old_user_status","old_user_status":""})"},
       {"remove all peers: failed."}},
      {"skipped release",
       [](C& c) { c.IgnoreReleaseVersion("2.4.1"); },
       {R"({"type":"ignore_release_version","version":"2.4.1"})"},
       {"Ignore release version: failed."}},
      {"update address",
       [](C& c) { c.UpdateUrl("https://updates.velnor.test/win"); },
       {R"({"type":"update_url","url":"https://updates.velnor.test/win"})"},
       {"update url: failed."}},
  };
}

// The rows run one after the other on one controller and one core, which here accepts what it is
// sent. Each row checks the messages, the absence of failure texts and the absence of a leftover
// segment.
TEST_F(OutputCommandsTest, EachCommandReachesTheCoreAsItsExactJson) {
  for (const CommandCase& row : CommandTable()) {
    SCOPED_TRACE(row.name);
    // The comparisons below are exact, so nothing that an earlier row sent, logged or stored may
    // still be there when the next one runs.
    ResetMirror();
    row.call(controller_);
    std::vector<std::string> expected;
    // Rows hold both hand-written JSON and results of UpdateWith. The latter are compared directly
    // with a received message elsewhere, so Canonical has to leave a text that is already in that
    // form unchanged.
    for (const std::string& text : row.sent) expected.push_back(Canonical(text));
    EXPECT_EQ(core_.Settled(), expected);
    // This covers the refused rows too: mistyped input is dropped without one of the failure
    // texts, which are kept for sends that went wrong.
    EXPECT_EQ(FailureTexts(log_), std::vector<std::string>{});
    // By the time the command has returned, the core has had its chance to read the icon, and the
    // segment must be gone.
    EXPECT_FALSE(SegmentExists());
  }
}

// The message holds only the segment's name and size, so the content has to be caught while the
// core handles the request. The test core's Icons() gives what it saw at that moment, and
// SegmentExists() looks again after the command has returned.
TEST_F(OutputCommandsTest, IconSegmentLivesPrivatelyForTheCommandOnly) {
  controller_.ContactMessage(Parse(
      R"({"action":"invite_contact","meeting_token":"m-1","share":{"icon_sharing":"aWNvbi1ieXRlcw=="}})"));
  ASSERT_EQ(core_.Settled().size(), 1u);
  const std::vector<IconSeen> icons = core_.Icons();
  // Stops the test here if no icon was seen, since the next lines read the first element.
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].file, kInvitationIconSegment);
  // Read and write for the owner and nothing for group or others, so other ordinary users on the
  // machine cannot open the icon.
  EXPECT_EQ(icons[0].mode, 0600u);
  EXPECT_EQ(icons[0].content, "aWNvbi1ieXRlcw==");
  EXPECT_FALSE(SegmentExists());

  // A core run as a service reads it at system level.
  ASSERT_TRUE(ConfigManager::Instance()->SendChanges(
      Parse(R"({"misc":{"launch_as_service":true}})"), false));
  // Drops the first invitation, and whatever the configuration change may have sent, so that the
  // sizes below count the swap request alone.
  core_.Clear();
  controller_.ContactMessage(
      Parse(R"({"action":"request_swap_session","share":{"icon_sharing":"c3c="}})"));
  ASSERT_EQ(core_.Settled().size(), 1u);
  ASSERT_EQ(core_.Icons().size(), 1u);
  // With launch_as_service set, the name gains the prefix "Global-". The last check of this test
  // therefore asks for the system-level segment, because looking for the plain name would prove
  // nothing.
  EXPECT_EQ(core_.Icons()[0].file, "Global-velnor_is_sm");
  EXPECT_EQ(core_.Icons()[0].content, "c3c=");
  EXPECT_FALSE(SegmentExists(true));
}

// args: icon text, ready marker, go marker. Holds a segment "velnor_is_sm" of its own.
VELNOR_CHILD(output_icon_segment_holder) {
  SharedMemory segment;
  const std::string& text = args.at(0);
  // Each way to fail has its own exit code: 2 when the segment cannot be made, 3 when it cannot be
  // mapped, 4 when the go marker does not come within 60 seconds. The parent expects 0.
  if (!segment.Init(kInvitationIconSegment, static_cast<uint32_t>(text.size()), false, false)) return 2;
  if (!segment.Map()) return 3;
  // Copies the characters without a terminating zero, as the segment is exactly as long as the
  // text. A reader has to bring the length itself, as the parent does with its 8.
  std::memcpy(segment.View(), text.data(), text.size());
  // Written after the copy, so a parent that sees the marker also finds the complete content.
  testsupport::WriteFile(args.at(1), "ready");
  // Keeps the process, and with it the segment object, alive until the parent has finished its
  // checks. A marker counts once the file has content, so an empty file is not yet a signal.
  const bool told =
      testsupport::WaitFor([&] { return !testsupport::ReadFile(args.at(2)).empty(); }, 60s);
  return told ? 0 : 4;
}

// A real second process holds the name, since the case to cover is a segment that this process did
// not create. The two marker files order the steps: the holder is ready, the controller tries, the
// content is checked, the holder may go.
TEST_F(OutputCommandsTest, SegmentSomeoneElseMadeIsNeverUsedAndTheRequestIsNotSent) {
  const std::string ready = testsupport::Dirs().root + "/ready";
  const std::string go = testsupport::Dirs().root + "/go";
  testsupport::ChildProcess holder;
  ASSERT_TRUE(holder.StartChild("output_icon_segment_holder", {"theirs!!", ready, go}));
  // Without this wait the controller could be first to make the segment, and the collision would
  // not happen.
  ASSERT_TRUE(testsupport::WaitFor([&] { return !testsupport::ReadFile(ready).empty(); }, 30s));

  controller_.ContactMessage(Parse(
      R"({"action":"invite_contact","meeting_token":"m-1","share":{"icon_sharing":"b3Vycw=="}})"));
  // The core is running and would have answered, so an empty list shows that the command stopped
  // before the send.
  EXPECT_EQ(core_.Settled(), std::vector<std::string>{});
  // The text differs from "Send invitation: failed.", which is logged when the send itself goes
  // wrong, so the log tells the two causes apart.
  EXPECT_EQ(FailureTexts(log_),
            std::vector<std::string>{"Creating icon invitation shared memory has failed."});
  // Their segment is still theirs, unchanged.
  SharedMemory check;
  // With true as the last argument the object attaches to the segment that exists, where the
  // holder passes false to make one. The size 8 is the length of "theirs!!".
  ASSERT_TRUE(check.Init(kInvitationIconSegment, 8, false, true));
  ASSERT_NE(check.Map(), nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(check.View()), 8), "theirs!!");
  // Lets go of the test's own view first, so that the holder is the last user of its segment when
  // it is told to end.
  check.Release();
  testsupport::WriteFile(go, "go");
  // An exit code of 0 means that the holder kept its segment up to the go marker and did not time
  // out or fail earlier.
  EXPECT_EQ(holder.Wait(30s), 0);
}

// The commands that read the core's answer, when the answer is not "ok".
TEST_F(OutputCommandsTest, AnswersOtherThanOkStopWhatDependsOnThem) {
  using Answer = SerialCore::Answer;
  // The four answers must have the same effect. An error, an answer without a status and a
  // connection closed without an answer all count as a refusal, and so does "ok" in capitals,
  // which shows that the comparison is case-sensitive.
  for (Answer answer : {Answer::kError, Answer::kNoStatus, Answer::kUpperCaseOk, Answer::kClose}) {
    SCOPED_TRACE(static_cast<int>(answer));
    core_.SetAnswer(answer);

    ResetMirror();
    controller_.ContactMessage(Parse(
        R"({"action":"invite_contact","meeting_token":"m-1","share":{"icon_sharing":"aWNvbg=="}})"));
    // One message, even when the core closes the connection: a request that was delivered is not
    // sent a second time.
    EXPECT_EQ(core_.Settled().size(), 1u);
    // The core did see the icon, so the segment existed during the request and the next check is
    // about its removal.
    EXPECT_EQ(core_.Icons().size(), 1u);
    EXPECT_FALSE(SegmentExists()) << "released after a failed send too";
    EXPECT_EQ(FailureTexts(log_), std::vector<std::string>{"Send invitation: failed."});

    // The setting goes back in the mirror; the microphone is muted anyway.
    ResetMirror();
    // Two sends with different rules. The save reads the answer and fails on it. The mute command
    // logs nothing here, although the core gives it the same answer, so for that one delivery is
    // enough.
    controller_.SaveAudioInputMuted(true, true);
    const std::vector<std::string> muted = core_.Settled();
    ASSERT_EQ(muted.size(), 2u);
    EXPECT_EQ(muted[1],
              Canonical(R"({"type":"set_audio_input_muted","muted":true,"by_user":true})"));
    // Position 0 is the configuration update: the save is tried before the microphone command goes
    // out.
    EXPECT_EQ(muted[0], UpdateWith(R"({"audio":{"audio_input_muted":true}})"));
    EXPECT_EQ(FailureTexts(log_), std::vector<std::string>{"Save configuration: failed."});
    // The mirror had no value before the call, so null means that the new value was taken back and
    // not kept as if the core had accepted it.
    EXPECT_TRUE(ConfigManager::Instance()->Setting("audio", "audio_input_muted").isNull());

    // Sign-in and sign-out leave the signalling connection alone.
    ResetMirror();
    // A successful sign-in would give two messages, the update and the restart of the signalling
    // server. The single one here is the update.
    controller_.Join("user-session=abc", "x", "a@velnor.test");
    EXPECT_EQ(core_.Settled().size(), 1u);
    EXPECT_TRUE(ConfigManager::Instance()->Setting("server", "user_session").isNull());
    ResetMirror();
    // An empty cookie means sign-out, which sends three messages when the save succeeds: the
    // update, the stop and close_session. After a refused save just the first is sent, so the
    // running session is not closed.
    controller_.Join("", "", "");
    EXPECT_EQ(core_.Settled().size(), 1u);
  }
}

// With no core at all, each command gives up within the pipe's retry window and logs its own
// failure text. The commands wait independently, so they run side by side here, each with a
// controller of its own (the controller keeps no state between calls); the commands that use
// the icon segment share one lane.
TEST_F(OutputCommandsTest, WithoutACoreEachCommandLogsItsFailureAndReturns) {
  core_.Stop();
  // Cleared after the stop, so that lines logged while the core was up or going down are not
  // counted as failures of the commands.
  log_.Clear();
  std::vector<CommandCase> table = CommandTable();
  // Raised from one of the caller threads, hence atomic.
  std::atomic<int> quits{0};
  // Kept out of the shared table because a core that accepts the change would make this command
  // start a program. It belongs here, where the save has to fail first.
  table.push_back({"start mode switch",
                   [&quits](UiOutputController& c) {
                     // The controller is created on the test's thread but called from another. A
                     // default connection would queue the slot for the test's event loop, which
                     // does not run here, and a wrong QuitSignal would go unnoticed. A direct
                     // connection counts it at once.
                     QObject::connect(
                         &c, &UiOutputController::QuitSignal, &c, [&quits] { ++quits; },
                         Qt::DirectConnection);
                     // If the switch went on in spite of the failed save, no program could be
                     // found here. The attempt would show up as "Could not start" in the log,
                     // which is checked at the end.
                     c.SetRelaunchProgramFolder("/nonexistent/");
                     c.SaveLaunchAsService(true, false);
                   },
                   {},
                   {"Save configuration: failed."}});
  std::vector<std::vector<size_t>> lanes(1);  // lane 0: the icon commands
  std::vector<std::string> expected;
  std::vector<std::unique_ptr<UiOutputController>> controllers;
  for (size_t i = 0; i < table.size(); ++i) {
    expected.insert(expected.end(), table[i].failures.begin(), table[i].failures.end());
    // One controller per row, under the same index as the row and its measured time.
    controllers.push_back(std::make_unique<UiOutputController>());
    if (table[i].iconSegment) {
      lanes[0].push_back(i);
    } else {
      // Each of these rows gets a lane, and so a thread, of its own. The test then lasts about as
      // long as its slowest lane instead of the sum of all retry windows.
      lanes.push_back({i});
    }
  }
  // Sized before the threads start, so each one writes its own element and the vector never moves.
  // No lock is needed.
  std::vector<std::chrono::steady_clock::duration> took(table.size());
  std::vector<std::thread> callers;
  for (const std::vector<size_t>& lane : lanes) {
    // All but the lane is captured by reference, so the threads must be joined while the table,
    // the controllers and the times still exist.
    callers.emplace_back([&, lane] {
      for (size_t i : lane) {
        const auto start = std::chrono::steady_clock::now();
        table[i].call(*controllers[i]);
        took[i] = std::chrono::steady_clock::now() - start;
      }
    });
  }
  // Must come before the log, the times and the counter are read, as they are complete only when
  // every lane has ended.
  for (std::thread& caller : callers) caller.join();
  std::vector<std::string> logged = FailureTexts(log_);
  // The threads log in no fixed order, so both lists are sorted. Repeated texts still count: "Send
  // invite user: failed." belongs to five rows and has to appear five times.
  std::sort(logged.begin(), logged.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(logged, expected);
  for (size_t i = 0; i < table.size(); ++i) {
    // Each send is retried for 5 s; a row sends its commands one after the other.
    const int sends = std::max(static_cast<int>(table[i].failures.size()), 1);
    // Muting the microphone has two failure texts, so it may take 2 × 5 + 20 = 30 seconds; a row
    // with one or none gets 25. The clock runs per row, so waiting in the icon lane is not charged
    // to the second row.
    EXPECT_LT(took[i], sends * 5s + 20s) << table[i].name;
  }
  EXPECT_EQ(quits.load(), 0) << "no new instance without the core's consent";
  EXPECT_FALSE(log_.HasPrefix("Could not start"));
  EXPECT_FALSE(SegmentExists());
}

// Three paths cover a name with two dots, a plain text file and a file that does not exist. The
// missing one is still listed, with size 0 and the general type application/octet-stream, so one
// bad path does not hold back the others.
TEST_F(OutputCommandsTest, OfferedFilesAreDescribedForTheCore) {
  const std::string folder = testsupport::Dirs().root + "/offered";
  std::filesystem::create_directories(folder);
  // The content is nothing but the letter x, so the expected archive type can only come from the
  // name. The name is split at its first dot: "report" and ".tar.gz", not "report.tar" and ".gz".
  testsupport::WriteFile(folder + "/report.tar.gz", std::string(1234, 'x'));
  // The text is 12 bytes long with its line end, which is the file_size expected below.
  testsupport::WriteFile(folder + "/notes.txt", "plain words\n");
  controller_.LocalUserChatFiles({QString::fromStdString(folder + "/report.tar.gz"),
                                  QString::fromStdString(folder + "/notes.txt"),
                                  QString::fromStdString(folder + "/gone.bin")});
  const std::vector<std::string> sent = core_.Settled();
  ASSERT_EQ(sent.size(), 1u);
  // The entries keep the order of the offered paths, and file_path is the folder with its closing
  // slash, without the file's name.
  EXPECT_EQ(
      sent[0],
      Canonical(R"({"type":"send_local_user_chat_files","data":{"type":"list_files","array":[)"
                R"({"key":"","file_name":"report","file_extension":".tar.gz","file_path":")" +
                folder +
                R"(/","file_type_mime":"application/x-compressed-tar","file_size":1234},)"
                R"({"key":"","file_name":"notes","file_extension":".txt","file_path":")" +
                folder +
                R"(/","file_type_mime":"text/plain","file_size":12},)"
                R"({"key":"","file_name":"gone","file_extension":".bin","file_path":")" +
                folder + R"(/","file_type_mime":"application/octet-stream","file_size":0}]}})"));
}

// The two requests must stay apart, so both spies watch throughout and each call may raise only
// its own count.
TEST_F(OutputCommandsTest, QuitRequestsBecomeTheTrayApplicationsSignals) {
  QSignalSpy quit(&controller_, &UiOutputController::QuitSignal);
  QSignalSpy quitApplication(&controller_, &UiOutputController::QuitApplicationSignal);
  controller_.Quit();
  EXPECT_EQ(quit.count(), 1);
  EXPECT_EQ(quitApplication.count(), 0);
  controller_.QuitApplication();
  // The spies count from the start of the test, so 1 here means that the second request did not
  // emit the first signal again.
  EXPECT_EQ(quit.count(), 1);
  EXPECT_EQ(quitApplication.count(), 1);
  EXPECT_TRUE(log_.Has("UiOutputController: quit", kLogInfo));
  EXPECT_TRUE(log_.Has("UiOutputController: quit application", kLogInfo));
  // Quitting is left to whoever receives the signals; the core hears nothing from the controller.
  EXPECT_EQ(core_.Settled(), std::vector<std::string>{});
}

TEST_F(OutputCommandsTest, AccountStatusesAreRoutedAndOthersIgnoredSilently) {
  controller_.ConnectionStatus("change_username_profile", Parse(R"({"username":"Zoé"})"));
  EXPECT_TRUE(log_.Has(
      "UiOutputController: receive connection status for communication with profile manager",
      kLogInfo));
  EXPECT_TRUE(log_.Has("UiOutputController: sending to core change username profile", kLogInfo));
  // Removes the lines of the first call, so that the prefix check below sees only what the second
  // one logs.
  log_.Clear();
  controller_.ConnectionStatus("user_data", Parse(R"({"username":"Zoé"})"));
  EXPECT_FALSE(log_.HasPrefix("UiOutputController"));
  // Counts both calls: the one message is the name change, and "user_data" has added none.
  EXPECT_EQ(core_.Settled().size(), 1u);
}

// The sharing requests reach the sharing model, whose reports come back through the controller.
TEST_F(OutputCommandsTest, SharingRequestsGoThroughTheSharingModel) {
  controller_.SwitchToShareNothingMode();  // no sharing model yet: nothing happens
  EXPECT_EQ(core_.Settled(), std::vector<std::string>{});

  SharedResourceManager model;
  QObject::connect(&model, &SharedResourceManager::CurrentSharingStateSignal, &controller_,
                   &UiOutputController::CurrentSharingStateForSpectatorModeOnly);
  // Started after the connection is made, so that a report sent early on is not lost.
  ASSERT_TRUE(model.Start());
  controller_.SetSharedResourceManager(&model);
  controller_.SwitchToShareNothingMode();
  // Without a grabber the model reports the mode "Unknown": more than the voice is shared.
  const std::string audioOnly = Canonical(R"({"type":"audio_only","is_audio_only":false})");
  // The model's report is delivered through Qt's event processing, so events have to be handled
  // while waiting. The loop looks at Received(), which may be incomplete, and the final list is
  // taken with Settled() afterwards.
  EXPECT_TRUE(testsupport::ProcessEventsUntil([&] {
    const std::vector<std::string> received = core_.Received();
    return std::find(received.begin(), received.end(), audioOnly) != received.end();
  }));
  model.StopWorker();
  // The model is a local and the controller belongs to the fixture, so the pointer has to be
  // withdrawn before the model is destroyed.
  controller_.SetSharedResourceManager(nullptr);
  const std::vector<std::string> received = core_.Settled();
  ASSERT_FALSE(received.empty());
  // The statistics message must be the first one, ahead of the audio_only message that results
  // from the model's report.
  EXPECT_EQ(
      received.front(),
      Canonical(
          R"({"type":"send_statistics","data":{"type":"share_nothing","data":{"session_id":""}}})"));
  EXPECT_TRUE(
      log_.Has("UiOutputController: sending to shared resource share nothing mode", kLogInfo));
}

}  // namespace
