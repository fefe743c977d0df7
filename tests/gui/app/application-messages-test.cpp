// The session vocabulary of the Application pipe, message by message, over the real socket:
// what each message gives (its signals on the main thread, a log line, or nothing), or how it
// is refused.

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/ipc-test-helpers.h"
#include "common/foundation/runtime-places.h"
#include "core-link-test-support.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/config-manager.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/signal-recorder.h"

namespace {

using testsupport::LogCapture;
using testsupport::Parse;
using testsupport::SignalRecorder;

// A message no case writes, so its signal marks the end of what came before it.
constexpr char kProbe[] = R"({"type":"remove_remote_user","session_token":"probe"})";
const QString kProbeSignal = "RemoveRemoteUser(\"probe\")";

// Every string value of a message (its "type" aside), for checking that refusals never log them.
void CollectStrings(const Json::Value& value, std::vector<std::string>* strings) {
  if (value.isString()) strings->push_back(value.asString());
  if (!value.isObject() && !value.isArray()) return;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (value.isObject() && it.name() == "type") continue;
    CollectStrings(*it, strings);
  }
}

// One raw connection to the Application pipe, so that the test sees exactly what the server
// writes back (nothing, for every message here) and when it closes.
class Connection {
 public:
  Connection() {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = PipePath(kApplicationPipe);
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    connected_ = fd_ >= 0 &&
                 connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    // A server that keeps the connection open must not hang the test.
    timeval timeout{15, 0};
    if (connected_) setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }

  bool connected() const { return connected_; }
  bool Write(const std::string& json) { return WritePipeJsonFrame(fd_, Parse(json)); }

  // Closed by the server without a byte written back.
  bool ClosedWithoutReply() {
    char byte = 0;
    const ssize_t got = recv(fd_, &byte, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET);
  }
  // Still open and nothing written back. Called once the server has handled everything
  // written, so a reply would already be here.
  bool OpenWithoutReply() {
    char byte = 0;
    const ssize_t got = recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

enum class Outcome {
  kEmits,    // handled: the signals listed, in order; the connection stays open
  kIgnored,  // handled without a signal; the connection stays open
  kRefused,  // nothing emitted; the connection ends
};

struct MessageCase {
  const char* name;
  const char* message;
  Outcome outcome;
  // Signals as "Name(arg,...)"; "$message" stands for the whole message as compact JSON.
  std::vector<QString> emitted;
  // A log line (or its start) the message leaves: the refusal's, or what a handler logs.
  const char* log = nullptr;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

MessageCase Emits(const char* name, const char* message, std::vector<QString> emitted) {
  return {name, message, Outcome::kEmits, std::move(emitted)};
}
MessageCase Ignored(const char* name, const char* message, const char* log = nullptr) {
  return {name, message, Outcome::kIgnored, {}, log};
}
MessageCase Refused(const char* name, const char* message, const char* log) {
  return {name, message, Outcome::kRefused, {}, log};
}

class ApplicationPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mirror that "audio_devices" writes, fresh for each case, made on the main thread.
    mirror_ = ConfigManager::Instance();
    server_ = std::make_unique<ApplicationIPCServer>();
    recorder_.RecordEverySignal(server_.get());
    recorder_.RecordEverySignal(mirror_);
    server_->StartListening(false);
  }
  void TearDown() override {
    server_->Stop();
    server_.reset();
    ConfigManager::DeleteInstance();
  }

  // Writes `messages` on one connection, then the probe, and waits until the probe's signal
  // has arrived: by then every message before it has been handled.
  QStringList HandleOnOneConnection(const std::vector<const char*>& messages) {
    Connection connection;
    EXPECT_TRUE(connection.connected());
    for (const char* message : messages) EXPECT_TRUE(connection.Write(message));
    EXPECT_TRUE(connection.Write(kProbe));
    EXPECT_TRUE(recorder_.WaitFor(kProbeSignal));
    EXPECT_TRUE(connection.OpenWithoutReply());
    return recorder_.Lines();
  }

  corelinktest::ScopedApplication app_;
  LogCapture logs_;
  SignalRecorder recorder_;
  ConfigManager* mirror_ = nullptr;
  std::unique_ptr<ApplicationIPCServer> server_;
};

class ApplicationMessagesTest : public ApplicationPipeTest,
                                public ::testing::WithParamInterface<MessageCase> {};

TEST_P(ApplicationMessagesTest, MessageGivesItsSignalsOrIsRefused) {
  const MessageCase& c = GetParam();
  const QString whole = QString::fromStdString(WriteCompactJson(Parse(c.message)));

  if (c.outcome == Outcome::kRefused) {
    {
      Connection connection;
      ASSERT_TRUE(connection.connected());
      ASSERT_TRUE(connection.Write(c.message));
      EXPECT_TRUE(connection.ClosedWithoutReply());
    }
    // The server goes on serving, and the refused message gave nothing before the probe.
    EXPECT_EQ(HandleOnOneConnection({}), QStringList{kProbeSignal});
    EXPECT_TRUE(logs_.HasContaining(c.log)) << c.log;
    std::vector<std::string> values;
    CollectStrings(Parse(c.message), &values);
    for (const std::string& value : values) {
      if (value.size() >= 5) {
        EXPECT_FALSE(logs_.HasContaining(value)) << value;
      }
    }
    return;
  }

  QStringList expected;
  for (QString line : c.emitted) expected.append(line.replace("$message", whole));
  expected.append(kProbeSignal);
  EXPECT_EQ(HandleOnOneConnection({c.message}), expected);
  EXPECT_FALSE(logs_.HasContaining("ApplicationIPCServer: refused"));
  EXPECT_FALSE(logs_.HasContaining("is unknown"));
  if (c.log) {
    EXPECT_TRUE(logs_.HasContaining(c.log)) << c.log;
  }
}

const MessageCase kParticipantMessages[] = {
    Emits("AddRemoteUser",
          R"({"color":"#3366ff","connection_type":"web","inputToken":false,)"
          R"("privileges":"guest","session_token":"tok-1","type":"add_remote_user","username":"Ann"})",
          {"AddRemoteUser($message)"}),
    // Only presence counts here; the participants list reads the types.
    Emits("AddRemoteUserAnyTypes",
          R"({"color":1,"connection_type":null,"inputToken":"x","privileges":[],)"
          R"("session_token":{},"type":"add_remote_user","username":2})",
          {"AddRemoteUser($message)"}),
    Refused("AddRemoteUserNoConnectionType",
            R"({"type":"add_remote_user","username":"Ann-1","color":"#3366ff","privileges":"guest",)"
            R"("inputToken":false,"session_token":"tok-1"})",
            "ApplicationIPCServer: refused message add_remote_user, member \"connection_type\" is missing"),
    Emits("RemoveRemoteUser", R"({"type":"remove_remote_user","session_token":"tok-1"})",
          {"RemoveRemoteUser(\"tok-1\")"}),
    Refused("RemoveRemoteUserMissing", R"({"type":"remove_remote_user"})",
            "refused message remove_remote_user, member \"session_token\" is missing"),
    Refused("RemoveRemoteUserNumber", R"({"type":"remove_remote_user","session_token":7})",
            "refused message remove_remote_user, member \"session_token\" is not a string"),
    Emits("RemoveAllRemoteUsers", R"({"type":"remove_all_remote_users"})",
          {"RemoveAllRemoteUsers()"}),
    Emits("RemoveAllExceptLocal", R"({"type":"remove_all_remote_users_except_local_user"})",
          {"RemoveAllRemoteUsersExceptLocalUser()"}),
    Emits("ChangeName", R"({"type":"change_name","to":"Bobby","from":"tok-1"})",
          {"ChangeRemoteUsersUsername(\"tok-1\",\"Bobby\")"}),
    Refused("ChangeNameNoTo", R"({"type":"change_name","from":"tok-1"})",
            "refused message change_name, member \"to\" is missing"),
    Emits("ChangePrivileges", R"({"type":"change_privileges","from":"tok-1","privileges":"admin"})",
          {"ChangeRemoteUsersPrivileges(\"tok-1\",\"admin\")"}),
    Refused("ChangePrivilegesNoPrivileges", R"({"type":"change_privileges","from":"tok-1"})",
            "refused message change_privileges, member \"privileges\" is missing"),
    Emits("EventChangeUsername", R"({"type":"event_change_username","new_username":"Carol"})",
          {"EventChangeUsername(\"Carol\")"}),
    Refused("EventChangeUsernameMissing", R"({"type":"event_change_username"})",
            "refused message event_change_username, member \"new_username\" is missing"),
    Emits("AudioInputState", R"({"type":"audio_input_state","from":"tok-1","state":"muted"})",
          {"AudioInputState(\"tok-1\",\"muted\")"}),
    Refused("AudioInputStateNoState", R"({"type":"audio_input_state","from":"tok-1"})",
            "refused message audio_input_state, member \"state\" is missing"),
    Emits("InputToken", R"({"type":"input_token","to":"tok-2","token_moving":true})",
          {"ChangeInputTokenOwner(\"tok-2\",true)"}),
    Refused("InputTokenNoMoving", R"({"type":"input_token","to":"tok-2"})",
            "refused message input_token, member \"token_moving\" is missing"),
    Refused("InputTokenMovingText", R"({"type":"input_token","to":"tok-2","token_moving":"maybe"})",
            "refused message input_token, member \"token_moving\" is not a boolean"),
    Emits("InputModeToken", R"({"type":"input_mode","mode":"token"})",
          {"ChangeInputMode(\"token\")"}),
    Emits("InputModeSynchronized", R"({"type":"input_mode","mode":"synchronized"})",
          {"ChangeInputMode(\"synchronized\")"}),
    Ignored("InputModeOtherCase", R"({"type":"input_mode","mode":"Token"})"),
    Ignored("InputModeNumber", R"({"type":"input_mode","mode":1})"),
    Ignored("InputModeNull", R"({"type":"input_mode","mode":null})"),
    Refused("InputModeMissing", R"({"type":"input_mode"})",
            "refused message input_mode, member \"mode\" is missing"),
    Emits("InteractionModeChanged",
          R"({"type":"interaction_mode_changed","from":"tok-1","interaction_mode":{"draw":true}})",
          {"InteractionModeChanged(\"tok-1\",{\"draw\":true})"}),
    Refused("InteractionModeChangedNoMode", R"({"type":"interaction_mode_changed","from":"tok-1"})",
            "refused message interaction_mode_changed, member \"interaction_mode\" is missing"),
    Emits("HostInteractionMode", R"({"type":"host_interaction_mode","data":"pointer"})",
          {"HostInteractionModeChanged(\"pointer\")"}),
    Refused("HostInteractionModeMissing", R"({"type":"host_interaction_mode"})",
            "refused message host_interaction_mode, member \"data\" is missing"),
    Emits("ResetDefaultInteractionMode", R"({"type":"reset_default_interaction_mode"})",
          {"ResetDefaultInteractionMode()"}),
    Ignored("DisableInputKeyboard", R"({"type":"disable_input","data":{"keyboard":true}})",
            "ApplicationIPCServer: disable input from keyboard 1 and from mouse 0"),
    Ignored("DisableInputMouse", R"({"type":"disable_input","data":{"keyboard":false,"mouse":3}})",
            "ApplicationIPCServer: disable input from keyboard 0 and from mouse 1"),
    Ignored("DisableInputNeither", R"({"type":"disable_input","data":{}})",
            "ApplicationIPCServer: disable input from keyboard 0 and from mouse 0"),
    Refused("DisableInputNoData", R"({"type":"disable_input","keyboard":true})",
            "refused message disable_input, member \"data\" is missing"),
    Refused("DisableInputDataText", R"({"type":"disable_input","data":"keyboard"})",
            "refused message disable_input, member \"data\" is not an object"),
    Refused("DisableInputFlagText", R"({"type":"disable_input","data":{"mouse":"yes-please"}})",
            "refused message disable_input, in \"data\", member \"mouse\" is not a boolean"),
    Emits("NetworkStatusReport",
          R"({"type":"network_status_report","session_token":"tok-1","data":{"rtt":40}})",
          {"UpdateRemoteUsersNetworkStatus(\"tok-1\",{\"rtt\":40})"}),
    Refused("NetworkStatusReportNoData", R"({"type":"network_status_report","session_token":"tok-1"})",
            "refused message network_status_report, member \"data\" is missing"),
    Emits("EnablePeerIceStatistics",
          R"({"type":"enable_peer_ice_statistics","session_token":"tok-1","enabled":false})",
          {"EnablePeerIceStatistics(\"tok-1\",false)"}),
    Refused("EnablePeerIceStatisticsNoFlag",
            R"({"type":"enable_peer_ice_statistics","session_token":"tok-1"})",
            "refused message enable_peer_ice_statistics, member \"enabled\" is missing"),
    Emits("LinkMetrics", R"({"type":"link_metrics","links":[{"rtt":12}]})",
          {"LinkMetrics([{\"rtt\":12}])"}),
    Emits("LinkMetricsNone", R"({"type":"link_metrics"})", {"LinkMetrics(null)"}),
    Emits("PeerConnecting", R"({"type":"peer_connecting","extra":1})", {"PeerConnecting()"}),
    Emits("ConnectAllPeersForSwap",
          R"({"type":"connect_all_peers_for_swap_session","users_list":["tok-1"]})",
          {"ConnectAllPeersForSwapSession($message)"}),
    Refused("ConnectAllPeersForSwapNoList", R"({"type":"connect_all_peers_for_swap_session"})",
            "refused message connect_all_peers_for_swap_session, member \"users_list\" is missing"),
    Emits("SwappingState", R"({"type":"swapping_state","value":true})", {"SwappingState(true)"}),
    Refused("SwappingStateMissing", R"({"type":"swapping_state"})",
            "refused message swapping_state, member \"value\" is missing"),
};

const MessageCase kChatMessages[] = {
    Emits("ChatMessage", R"({"data":{"text":"hello there"},"session_token":"tok-1","type":"chat_message"})",
          {"AppendChatMessage(\"tok-1\",$message)"}),
    Refused("ChatMessageNoData", R"({"type":"chat_message","session_token":"tok-1"})",
            "refused message chat_message, member \"data\" is missing"),
    Refused("ChatMessageTokenNumber", R"({"type":"chat_message","session_token":1,"data":{}})",
            "refused message chat_message, member \"session_token\" is not a string"),
    Emits("ChatFileValidateUpload",
          R"({"type":"chat_file","session_token":"tok-1","data":{"type":"validate_upload",)"
          R"("key":"k1","file_path":"/tmp/a.txt","file_name":"a","file_extension":"txt",)"
          R"("file_type_mime":"text/plain","file_size":18446744073709551615}})",
          {"ValidateUploadFile(\"tok-1\",\"k1\",\"/tmp/a.txt\",\"a\",\"txt\",\"text/plain\","
           "18446744073709551615)"}),
    Emits("ChatFileDownloadable",
          R"({"type":"chat_file","session_token":"tok-1","data":{"type":"downloadable_file",)"
          R"("key":"k2","file_path":"/p","file_name":"b","file_extension":"png",)"
          R"("file_type_mime":"image/png","file_size":2048}})",
          {"DownloadableFile(\"tok-1\",\"k2\",\"/p\",\"b\",\"png\",\"image/png\",2048)"}),
    Emits("ChatFileDefaults", R"({"type":"chat_file","data":{"type":"validate_upload"}})",
          {"ValidateUploadFile(\"\",\"\",\"\",\"\",\"\",\"\",0)"}),
    Ignored("ChatFileTokenOnly", R"({"type":"chat_file","session_token":"tok-1"})"),
    Ignored("ChatFileOtherType", R"({"type":"chat_file","data":{"type":"Validate_upload"}})"),
    Refused("ChatFileNeither", R"({"type":"chat_file","key":"k1-key"})",
            "refused message chat_file, it has neither \"data\" nor \"session_token\""),
    Refused("ChatFileNegativeSize",
            R"({"type":"chat_file","data":{"type":"validate_upload","file_size":-1}})",
            "refused message chat_file, in \"data\", member \"file_size\" is not an unsigned 64-bit integer"),
    Refused("ChatFileDataArray", R"({"type":"chat_file","data":[]})",
            "refused message chat_file, member \"data\" is not an object"),
    Emits("WriteFileError",
          R"({"type":"send_file_message","session_token":"tok-1",)"
          R"("data":{"type":"write_file_error","key":"k1","status":"disk full"}})",
          {"WriteFileError(\"tok-1\",\"k1\",\"disk full\")"}),
    Emits("WriteFileErrorNoStatus",
          R"({"type":"send_file_message","session_token":"tok-1","data":{"type":"write_file_error","key":"k1"}})",
          {"WriteFileError(\"tok-1\",\"k1\",\"\")"}),
    Emits("ReadFileError",
          R"({"type":"send_file_message","session_token":"tok-1",)"
          R"("data":{"type":"read_file_error","key":"k1","status":"gone"}})",
          {"ReadFileError(\"tok-1\",\"k1\",\"gone\")"}),
    Emits("WriteFileCancel",
          R"({"type":"send_file_message","session_token":"tok-1","data":{"type":"write_file_cancel","key":"k1"}})",
          {"WriteFileCancel(\"tok-1\",\"k1\")"}),
    Emits("ReadFileCancelNoToken",
          R"({"type":"send_file_message","data":{"type":"read_file_cancel","key":"k1"}})",
          {"ReadFileCancel(\"\",\"k1\")"}),
    Emits("WriteProcessValidate",
          R"({"type":"send_file_message","session_token":"tok-1",)"
          R"("data":{"type":"write_process_validate","key":"k1","position":1048576}})",
          {"WriteProcessValidate(\"tok-1\",\"k1\",1048576)"}),
    Emits("WriteProcessValidateNoPosition",
          R"({"type":"send_file_message","data":{"type":"write_process_validate"}})",
          {"WriteProcessValidate(\"\",\"\",0)"}),
    // "status" and "position" are read only by the events that carry them.
    Emits("CancelIgnoresPosition",
          R"({"type":"send_file_message","data":{"type":"write_file_cancel","key":"k1","position":"x"}})",
          {"WriteFileCancel(\"\",\"k1\")"}),
    Ignored("SendFileEmptyType", R"({"type":"send_file_message","data":{"key":"k1"}})"),
    Ignored("SendFileOtherType", R"({"type":"send_file_message","data":{"type":"write_file_done"}})"),
    Refused("SendFileNoData", R"({"type":"send_file_message","session_token":"tok-1"})",
            "refused message send_file_message, member \"data\" is missing"),
    Refused("SendFileKeyNumber", R"({"type":"send_file_message","data":{"type":"read_file_cancel","key":3}})",
            "refused message send_file_message, in \"data\", member \"key\" is not a string"),
    Refused("SendFilePositionText",
            R"({"type":"send_file_message","data":{"type":"write_process_validate","position":"12345"}})",
            "refused message send_file_message, in \"data\", member \"position\" is not an unsigned"),
};

const MessageCase kSharingMessages[] = {
    Emits("SharedScreenChange", R"({"type":"request_shared_screen_change","screen_index":1})",
          {"ChangeSharedScreen(1)"}),
    Refused("SharedScreenChangeMissing", R"({"type":"request_shared_screen_change"})",
            "refused message request_shared_screen_change, member \"screen_index\" is missing"),
    Refused("SharedScreenChangeTooBig",
            R"({"type":"request_shared_screen_change","screen_index":2147483648})",
            "member \"screen_index\" is not a 32-bit integer"),
    Refused("SharedScreenChangeText", R"({"type":"request_shared_screen_change","screen_index":"1"})",
            "member \"screen_index\" is not a 32-bit integer"),
    Emits("SharedWindowChange", R"({"type":"request_shared_window_change","window":5000000000})",
          {"ChangeSharedWindow(5000000000)"}),
    Refused("SharedWindowChangeMissing", R"({"type":"request_shared_window_change"})",
            "refused message request_shared_window_change, member \"window\" is missing"),
    Emits("ShareNothing", R"({"type":"request_share_nothing","screen_index":3})", {"ShareNothing()"}),
    Emits("AllSharingInformation",
          R"({"type":"request_all_sharing_information","to":"tok-3","size":40})",
          {"GetAllSharingInformationAndSendToPeer(\"tok-3\",40)"}),
    Emits("AllSharingInformationDefaultSize",
          R"({"type":"request_all_sharing_information","to":"tok-3"})",
          {"GetAllSharingInformationAndSendToPeer(\"tok-3\",20)"}),
    Refused("AllSharingInformationSizeOnly", R"({"type":"request_all_sharing_information","size":40})",
            "refused message request_all_sharing_information, it names no requester"),
    Refused("AllSharingInformationNeither", R"({"type":"request_all_sharing_information"})",
            "refused message request_all_sharing_information, it has neither \"to\" nor \"size\""),
    Emits("SharingState", R"({"type":"request_sharing_state","to":"tok-3"})",
          {"GetSharingStateAndSendToPeer(\"tok-3\",20)"}),
    Refused("SharingStateEmptyTo", R"({"type":"request_sharing_state","to":"","size":30})",
            "refused message request_sharing_state, it names no requester"),
    Refused("SharingStateSizeText", R"({"type":"request_sharing_state","to":"tok-3","size":"big"})",
            "refused message request_sharing_state, member \"size\" is not a 32-bit integer"),
    Emits("WindowsList", R"({"type":"request_windows_list","to":"tok-3"})",
          {"GetWindowsListAndSendToPeer(\"tok-3\")"}),
    Refused("WindowsListEmptyTo", R"({"type":"request_windows_list","to":""})",
            "refused message request_windows_list, it names no requester"),
    Refused("WindowsListMissing", R"({"type":"request_windows_list"})",
            "refused message request_windows_list, member \"to\" is missing"),
};

const MessageCase kDeviceMessages[] = {
    // Ordered by id; a later id replaces an earlier one; elements without both members skipped.
    Emits("AudioDevices",
          R"({"type":"audio_devices","alsa_adm":true,"current_output_guid":"out-1",)"
          R"("current_input_guid":"in-a","input":[{"guid":"in-b","name":"Mic B"},)"
          R"({"guid":"in-a","name":"Mic A"},{"guid":"in-b","name":"Mic B2"},{"name":"no id"},)"
          R"({"guid":"no name"},7],"output":[{"guid":"out-1","name":"Speakers"}]})",
          {"EffectiveAudioOutputDeviceChanged(\"out-1\")",
           "AudioDevices({\"in-a\":\"Mic A\",\"in-b\":\"Mic B2\"},{\"out-1\":\"Speakers\"},true)"}),
    Emits("AudioDevicesEmpty", R"({"type":"audio_devices","alsa_adm":false,"input":[],"output":[]})",
          {"AudioDevices({},{},false)"}),
    Refused("AudioDevicesNoOutput", R"({"type":"audio_devices","alsa_adm":true,"input":[],)"
                                    R"("current_output_guid":"out-1"})",
            "refused message audio_devices, member \"output\" is missing"),
    Refused("AudioDevicesNoAlsa", R"({"type":"audio_devices","input":[],"output":[]})",
            "refused message audio_devices, member \"alsa_adm\" is missing"),
    Refused("AudioDevicesInputObject",
            R"({"type":"audio_devices","alsa_adm":true,"input":{},"output":[]})",
            "refused message audio_devices, member \"input\" is not an array"),
    Refused("AudioDevicesGuidNumber",
            R"({"type":"audio_devices","alsa_adm":true,"input":[],)"
            R"("output":[{"guid":5,"name":"Speakers"}],"current_output_guid":"out-1"})",
            "refused message audio_devices, a device's member \"guid\" is not a string"),
    Emits("AudioInputDeviceError", R"({"type":"audio_input_device_error","device":"Mic A"})",
          {"AudioInputDeviceError()"}),
    Emits("AudioOutputDeviceError", R"({"type":"audio_output_device_error"})",
          {"AudioOutputDeviceError()"}),
    Emits("AudioResamplerInitError", R"({"type":"audio_resampler_init_error","role":"capture"})",
          {"AudioResamplerInitError(\"capture\")"}),
    Refused("AudioResamplerInitErrorMissing", R"({"type":"audio_resampler_init_error"})",
            "refused message audio_resampler_init_error, member \"role\" is missing"),
    Emits("InputVuMeter", R"({"type":"input_vu_meter","value":0.5})", {"InputVuMeter(0.5)"}),
    Emits("InputVuMeterInteger", R"({"type":"input_vu_meter","value":1})", {"InputVuMeter(1)"}),
    Refused("InputVuMeterText", R"({"type":"input_vu_meter","value":"0.5"})",
            "refused message input_vu_meter, member \"value\" is not a number"),
    Refused("InputVuMeterBool", R"({"type":"input_vu_meter","value":true})",
            "refused message input_vu_meter, member \"value\" is not a number"),
    Refused("InputVuMeterNull", R"({"type":"input_vu_meter","value":null})",
            "refused message input_vu_meter, member \"value\" is not a number"),
    Refused("InputVuMeterHuge", R"({"type":"input_vu_meter","value":1e300})",
            "refused message input_vu_meter, member \"value\" is not a number"),
    Refused("InputVuMeterMissing", R"({"type":"input_vu_meter"})",
            "refused message input_vu_meter, member \"value\" is missing"),
    Emits("SetAudioInputMuted", R"({"type":"gui_adm_set_audio_input_muted","muted":true,"by_user":false})",
          {"SetNCAudioInputMuted(true,false)"}),
    Refused("SetAudioInputMutedNoByUser", R"({"type":"gui_adm_set_audio_input_muted","muted":true})",
            "refused message gui_adm_set_audio_input_muted, member \"by_user\" is missing"),
    Emits("SetAudioInputDevice",
          R"({"type":"gui_adm_set_audio_input_device","device_guid":"in-a","device_name":"Mic A",)"
          R"("need_to_restart":true})",
          {"SetNCAudioInputDevice(\"in-a\",\"Mic A\",true)",
           "SetVuMeterAudioInputDevice(\"in-a\",\"Mic A\",true)"}),
    Refused("SetAudioInputDeviceNoRestart",
            R"({"type":"gui_adm_set_audio_input_device","device_guid":"in-a","device_name":"Mic A"})",
            "refused message gui_adm_set_audio_input_device, member \"need_to_restart\" is missing"),
    Emits("SetAudioOutputDevice",
          R"({"type":"gui_adm_set_audio_output_device","device_guid":"out-1","device_name":"Speakers",)"
          R"("need_to_restart":0})",
          {"SetNCAudioOutputDevice(\"out-1\",\"Speakers\",false)"}),
    Refused("SetAudioOutputDeviceNoName",
            R"({"type":"gui_adm_set_audio_output_device","device_guid":"out-1","need_to_restart":true})",
            "refused message gui_adm_set_audio_output_device, member \"device_name\" is missing"),
    Emits("AdmStart",
          R"({"type":"gui_adm_start","from_device_change":true,"from_input_device_change":false})",
          {"StartNCADM(true,false)"}),
    Refused("AdmStartMissing", R"({"type":"gui_adm_start","from_device_change":true})",
            "refused message gui_adm_start, member \"from_input_device_change\" is missing"),
    Emits("AdmStop", R"({"type":"gui_adm_stop"})", {"StopNCADM()"}),
    Emits("WebcamCapturerSetMuted",
          R"({"type":"gui_webcam_capturer_set_muted","muted":true,"need_to_restart":true})",
          {"SetNCWebcamCapturerMuted(true,true)"}),
    Refused("WebcamCapturerSetMutedMissing", R"({"type":"gui_webcam_capturer_set_muted","muted":true})",
            "refused message gui_webcam_capturer_set_muted, member \"need_to_restart\" is missing"),
    Emits("SetWebcamDevice",
          R"({"type":"nc_set_webcam_device","device_guid":"cam-1","device_name":"Front cam"})",
          {"SetNCWebcamDevice(\"cam-1\",\"Front cam\")"}),
    // Text fields: a number is taken as its JSON text.
    Emits("SetWebcamDeviceNumberName",
          R"({"type":"nc_set_webcam_device","device_guid":"cam-1","device_name":42})",
          {"SetNCWebcamDevice(\"cam-1\",\"42\")"}),
    Refused("SetWebcamDeviceNoName", R"({"type":"nc_set_webcam_device","device_guid":"cam-1"})",
            "refused message nc_set_webcam_device, member \"device_name\" is missing"),
    Refused("SetWebcamDeviceObjectGuid",
            R"({"type":"nc_set_webcam_device","device_guid":{},"device_name":"Front cam"})",
            "refused message nc_set_webcam_device, member \"device_guid\" is not a text"),
    Emits("SetWebcamBackground",
          R"({"type":"nc_set_webcam_background","background_full_path":"/home/ann/beach.png"})",
          {"SetNCWebcamBackground(\"/home/ann/beach.png\")"}),
    Refused("SetWebcamBackgroundMissing", R"({"type":"nc_set_webcam_background"})",
            "refused message nc_set_webcam_background, member \"background_full_path\" is missing"),
    Emits("PreviewWebcamCapture", R"({"type":"nc_preview_webcam_capture","device_guid":"cam-2"})",
          {"SetNCPreviewWebcamCapture(\"cam-2\")"}),
    Refused("PreviewWebcamCaptureMissing", R"({"type":"nc_preview_webcam_capture"})",
            "refused message nc_preview_webcam_capture, member \"device_guid\" is missing"),
    Emits("WebcamCapturerStart", R"({"type":"gui_webcam_capturer_start"})",
          {"StartNCWebcamCapturer()"}),
    Emits("WebcamCapturerStop", R"({"type":"gui_webcam_capturer_stop"})", {"StopNCWebcamCapturer()"}),
    Emits("WebcamMutedState", R"({"type":"webcam_muted_state","muted":true})", {"WebcamMuted(true)"}),
    Refused("WebcamMutedStateMissing", R"({"type":"webcam_muted_state"})",
            "refused message webcam_muted_state, member \"muted\" is missing"),
    Emits("DeviceCheckResult", R"({"type":"device_check_result","result":{"camera":"ok"}})",
          {"DeviceCheckResult({\"camera\":\"ok\"})"}),
    Emits("DeviceCheckResultNone", R"({"type":"device_check_result"})", {"DeviceCheckResult(null)"}),
};

const MessageCase kSessionMessages[] = {
    // Read, then ignored while no viewer takes session events.
    Ignored("SessionEvent", R"({"type":"session_event","event":"renderer_clear"})"),
    Ignored("SessionEventWithPayload",
            R"({"type":"session_event","event":"stats","inner_type":"x","payload":{"message":{"fps":30}}})"),
    Refused("SessionEventUnknownEvent", R"({"type":"session_event","event":"renderer_explode"})",
            "ApplicationIPCServer: session event dropped"),
    Refused("SessionEventBadPayload",
            R"({"type":"session_event","event":"renderer_set_host_os","payload":{"message":5}})",
            "ApplicationIPCServer: session event dropped"),
    Refused("SessionEventNoEvent", R"({"type":"session_event"})",
            "ApplicationIPCServer: session event dropped"),
    Emits("SessionId", R"({"type":"session_id","session_id":"s-42"})", {"SessionId(\"s-42\")"}),
    Refused("SessionIdMissing", R"({"type":"session_id"})",
            "refused message session_id, member \"session_id\" is missing"),
    Emits("SessionRecord", R"({"type":"session_record","state":"started"})",
          {"SessionRecord(\"started\")"}),
    Refused("SessionRecordMissing", R"({"type":"session_record"})",
            "refused message session_record, member \"state\" is missing"),
    Emits("RecordingState", R"({"type":"recording_state","state":"paused"})",
          {"RecordingState(\"paused\")"}),
    Refused("RecordingStateNumber", R"({"type":"recording_state","state":1})",
            "refused message recording_state, member \"state\" is not a string"),
    Emits("RecordingFinishedDialog", R"({"type":"show_session_recording_finished_dialog"})",
          {"ShowSessionRecordingFinishedDialog()"}),
    Emits("DurationSession", R"({"type":"duration_session","duration_session":125})",
          {"DurationSession(125)"}),
    Refused("DurationSessionMissing", R"({"type":"duration_session"})",
            "refused message duration_session, member \"duration_session\" is missing"),
    Emits("SpectatorModeOnly", R"({"type":"spectator_mode_only","spectator_mode_only_enabled":true})",
          {"SpectatorModeOnly(true)"}),
    Refused("SpectatorModeOnlyMissing", R"({"type":"spectator_mode_only","enabled":true})",
            "refused message spectator_mode_only, member \"spectator_mode_only_enabled\" is missing"),
    Emits("OpenWaitingRoom", R"({"type":"open_native_client_waiting_room","data":{"room":"r1"}})",
          {"OpenNativeClientWaitingRoom({\"room\":\"r1\"})"}),
    Refused("OpenWaitingRoomMissing", R"({"type":"open_native_client_waiting_room"})",
            "refused message open_native_client_waiting_room, member \"data\" is missing"),
    Emits("DisplayWaitingRoom", R"({"type":"display_native_client_waiting_room"})",
          {"DisplayNativeClientWaitingRoom()"}),
    Emits("ConnectionRejected", R"({"type":"display_native_client_connection_rejected"})",
          {"DisplayNativeClientConnectionRejected()"}),
    Emits("SilentlyClose", R"({"type":"silently_close_client_application"})",
          {"SilentlyCloseClientApplication(false)"}),
    Emits("SilentlyCloseCallOver", R"({"type":"silently_close_client_application","call_over":true})",
          {"SilentlyCloseClientApplication(true)"}),
    Refused("SilentlyCloseCallOverText",
            R"({"type":"silently_close_client_application","call_over":"soon-ish"})",
            "refused message silently_close_client_application, member \"call_over\" is not a boolean"),
    Emits("JoinUserByNativeClient", R"({"type":"join_user_by_native_client","data":[1,2]})",
          {"JoinUserByNativeClient([1,2])"}),
    Refused("JoinUserByNativeClientMissing", R"({"type":"join_user_by_native_client"})",
            "refused message join_user_by_native_client, member \"data\" is missing"),
    Emits("MeetingConnectionRequest",
          R"({"type":"meeting_connection_request","name":"Dana","email":"dana@example.com","uuid":"u-1"})",
          {"DisplayMeetingConnectionRequestWindow(\"dana@example.com\",\"Dana\",\"u-1\")"}),
    Refused("MeetingConnectionRequestNoUuid",
            R"({"type":"meeting_connection_request","name":"Dana","email":"dana@example.com"})",
            "refused message meeting_connection_request, member \"uuid\" is missing"),
    Emits("MessageInvitation", R"({"type":"message_invitation","data":{"from":"Eve"}})",
          {"MessageInvitation({\"from\":\"Eve\"})"}),
    Refused("MessageInvitationMissing", R"({"type":"message_invitation"})",
            "refused message message_invitation, member \"data\" is missing"),
    Emits("MessageContact", R"({"type":"message_contact","data":"hi"})", {"MessageContact(\"hi\")"}),
    Refused("MessageContactMissing", R"({"type":"message_contact"})",
            "refused message message_contact, member \"data\" is missing"),
    Emits("MessageChatContact", R"({"type":"message_chat_contact","data":null})",
          {"MessageChatContact(null)"}),
    Refused("MessageChatContactMissing", R"({"type":"message_chat_contact"})",
            "refused message message_chat_contact, member \"data\" is missing"),
    Emits("HostingElsewhere", R"({"type":"hosting_elsewhere","message":"ignored"})",
          {"ShowNotification(\"You already host a session\","
           "\"End the session you host in your browser, then try again.\",true)"}),
    Emits("SlackCallState", R"({"type":"slack_call_state_changed","state":true})",
          {"SlackCallStateChanged(true)"}),
    Refused("SlackCallStateMissing", R"({"type":"slack_call_state_changed"})",
            "refused message slack_call_state_changed, member \"state\" is missing"),
    Emits("MSTeamsCallState", R"({"type":"msteams_call_state_changed","state":false})",
          {"MSTeamsCallStateChanged(false)"}),
    Refused("MSTeamsCallStateMissing", R"({"type":"msteams_call_state_changed"})",
            "refused message msteams_call_state_changed, member \"state\" is missing"),
    Emits("OnPremSchedulingData", R"({"type":"on_prem_meeting_scheduling_data","data":{"url":"u"}})",
          {"OnPremisesMeetingSchedulingData({\"url\":\"u\"})"}),
    Refused("OnPremSchedulingDataMissing", R"({"type":"on_prem_meeting_scheduling_data"})",
            "refused message on_prem_meeting_scheduling_data, member \"data\" is missing"),
    Emits("SchedulingMeans", R"({"type":"meeting_scheduling_means","means":["google"]})",
          {"MeetingSchedulingMeans([\"google\"])"}),
    Refused("SchedulingMeansMissing", R"({"type":"meeting_scheduling_means"})",
            "refused message meeting_scheduling_means, member \"means\" is missing"),
    Emits("RoomName", R"({"type":"get_room_name","room_name":"Blue room"})",
          {"RoomName(\"Blue room\")"}),
    Refused("RoomNameNumber", R"({"type":"get_room_name","room_name":9})",
            "refused message get_room_name, member \"room_name\" is not a string"),
    Emits("ServiceQuality", R"({"type":"service_quality","service_quality":{"level":2}})",
          {"ServiceQuality({\"level\":2})"}),
    Refused("ServiceQualityMissing", R"({"type":"service_quality"})",
            "refused message service_quality, member \"service_quality\" is missing"),
    Emits("ConnectionInfos", R"({"type":"update_connection_infos","connection_infos":{"up":true}})",
          {"VertxStatus({\"up\":true})"}),
    Refused("ConnectionInfosMissing", R"({"type":"update_connection_infos"})",
            "refused message update_connection_infos, member \"connection_infos\" is missing"),
};

const MessageCase kToolMessages[] = {
    Emits("CliAccessRequest", R"({"type":"cli_access_request","nonce":"n-123 \u00e9"})",
          {"CliAccessRequest(\"n-123 \u00e9\")"}),
    Refused("CliAccessRequestNumber", R"({"type":"cli_access_request","nonce":5})",
            "refused message cli_access_request, member \"nonce\" is not a string"),
    Refused("CliAccessRequestNull", R"({"type":"cli_access_request","nonce":null})",
            "refused message cli_access_request, member \"nonce\" is not a string"),
    Refused("CliAccessRequestMissing", R"({"type":"cli_access_request"})",
            "refused message cli_access_request, member \"nonce\" is missing"),
    Emits("CliCreateMeeting", R"({"type":"cli_create_meeting"})", {"CliCreateMeeting()"}),
    Emits("CliLeaveGuestSession", R"({"type":"cli_leave_guest_session"})",
          {"CliLeaveGuestSession()"}),
    Emits("CliContact", R"({"email":"f@example.com","type":"cli_contact"})", {"CliContact($message)"}),
    Emits("CliAdmission", R"({"accept":true,"type":"cli_admission"})", {"CliAdmission($message)"}),
    Emits("CliShare", R"({"type":"cli_share"})", {"CliShare($message)"}),
    Emits("CliCheck", R"({"type":"cli_check","what":[1]})", {"CliCheck($message)"}),
    Emits("Caption", R"({"text":"hello","type":"caption"})", {"Captions($message)"}),
    Emits("CaptionsPrefixOnly", R"({"type":"captions_"})", {"Captions($message)"}),
    Emits("CaptionsPartial", R"({"type":"captions_partial","words":3})", {"Captions($message)"}),
    Refused("CaptionsNoUnderscore", R"({"type":"captions"})",
            "ApplicationIPCServer: handle communication type captions is unknown"),
    Refused("CaptionOtherCase", R"({"type":"Caption"})",
            "ApplicationIPCServer: handle communication type Caption is unknown"),
    Refused("CaptionsPrefixOtherCase", R"({"type":"Captions_partial"})",
            "ApplicationIPCServer: handle communication type Captions_partial is unknown"),
    Emits("AiCard", R"({"card":{"id":1},"type":"ai_card"})", {"AiCard($message)"}),
    Emits("AiCardClose", R"({"id":1,"type":"ai_card_close"})", {"AiCard($message)"}),
    Refused("AiCardPrefix", R"({"type":"ai_card_open"})",
            "ApplicationIPCServer: handle communication type ai_card_open is unknown"),
};

auto CaseName = [](const auto& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Participants, ApplicationMessagesTest,
                         ::testing::ValuesIn(kParticipantMessages), CaseName);
INSTANTIATE_TEST_SUITE_P(Chat, ApplicationMessagesTest, ::testing::ValuesIn(kChatMessages),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Sharing, ApplicationMessagesTest, ::testing::ValuesIn(kSharingMessages),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Devices, ApplicationMessagesTest, ::testing::ValuesIn(kDeviceMessages),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Session, ApplicationMessagesTest, ::testing::ValuesIn(kSessionMessages),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Tools, ApplicationMessagesTest, ::testing::ValuesIn(kToolMessages),
                         CaseName);

class AudioDevicesMirrorTest : public ApplicationPipeTest {};

// The mirror keeps the effective device ids; only a changed output id is announced, and a
// message without one stores (and announces) the empty id.
TEST_F(AudioDevicesMirrorTest, EffectiveDeviceIdsFollowTheMessages) {
  const QStringList lines = HandleOnOneConnection({
      R"({"type":"audio_devices","alsa_adm":false,"input":[],"output":[]})",
      R"({"type":"audio_devices","alsa_adm":false,"input":[],"output":[],)"
      R"("current_output_guid":"out-1","current_input_guid":"in-a"})",
      R"({"type":"audio_devices","alsa_adm":false,"input":[],"output":[],)"
      R"("current_output_guid":"out-1","current_input_guid":"in-b"})",
      R"({"type":"audio_devices","alsa_adm":true,"input":[],"output":[],)"
      R"("current_input_guid":"in-b"})",
  });
  const QString devices = "AudioDevices({},{},false)";
  EXPECT_EQ(lines, (QStringList{devices, "EffectiveAudioOutputDeviceChanged(\"out-1\")", devices,
                                devices, "EffectiveAudioOutputDeviceChanged(\"\")",
                                "AudioDevices({},{},true)", kProbeSignal}));
  EXPECT_EQ(mirror_->EffectiveOutputDeviceId(), "");
  EXPECT_EQ(mirror_->EffectiveInputDeviceId(), "in-b");
}

// A refused list stores nothing in the mirror.
TEST_F(AudioDevicesMirrorTest, RefusedListLeavesTheIdsAlone) {
  mirror_->SetEffectiveInputDeviceId("in-a");
  {
    Connection connection;
    ASSERT_TRUE(connection.Write(R"({"type":"audio_devices","alsa_adm":true,"input":[],)"
                                 R"("output":[{"guid":1,"name":"x"}],"current_output_guid":"out-9",)"
                                 R"("current_input_guid":"in-z"})"));
    EXPECT_TRUE(connection.ClosedWithoutReply());
  }
  EXPECT_EQ(HandleOnOneConnection({}), QStringList{kProbeSignal});
  EXPECT_EQ(mirror_->EffectiveOutputDeviceId(), "");
  EXPECT_EQ(mirror_->EffectiveInputDeviceId(), "in-a");
}

// Several messages on one connection are handled in order; a refusal ends the connection and
// what follows it is never read.
TEST_F(ApplicationPipeTest, OneConnectionKeepsOrderUntilARefusal) {
  Connection connection;
  ASSERT_TRUE(connection.connected());
  for (const char* message : {R"({"type":"swapping_state","value":true})",
                              R"({"type":"input_mode","mode":"other"})",
                              R"({"type":"caption","n":1})",
                              R"({"type":"request_windows_list","to":""})"}) {
    ASSERT_TRUE(connection.Write(message));
  }
  // May already find the connection closed.
  connection.Write(R"({"type":"swapping_state","value":false})");
  EXPECT_TRUE(connection.ClosedWithoutReply());
  EXPECT_EQ(HandleOnOneConnection({}),
            (QStringList{"SwappingState(true)", R"(Captions({"n":1,"type":"caption"}))",
                         kProbeSignal}));
}

}  // namespace
