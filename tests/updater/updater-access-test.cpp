// Who may talk to the updater, and what it does with messages it cannot use.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <thread>

#include "common/foundation/ipc-client.h"
#include "support/child-process.h"
#include "support/test-env.h"
#include "support/updater-harness.h"

namespace {

using namespace updatertest;
namespace fs = std::filesystem;

// The tests run the real updater program, send it requests over its socket and check the replies
// as well as what must stay unchanged. Requests of the running user go through the harness's Send
// and Exchange. Requests of another user need a process with that uid, so two child roles print
// the reply to stdout, and the caller turns exit code and output into a ClientResult. The settings
// and the updater key are written before the updater starts, and WaitReady must succeed before the
// first request. A root updater is stopped by a message, one running as nobody by a signal.
constexpr int kExitNoReply = 1;
// The two failures have separate codes so that a test can tell a socket that could not be opened
// from a connection that gave no complete reply. Both differ from the -1 a ClientResult holds when
// there is no exit code at all.
constexpr int kExitNoConnection = 2;

// A client of another user: connects to the socket at args[0] by itself (the runtime folder
// belongs to root, so the usual client refuses it), sends args[1] and prints the reply.
VELNOR_CHILD(raw_pipe_client) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The >= keeps one byte for the ending zero: copy() below writes none, so the zero comes from
  // the {} that cleared the structure. With the 108 bytes Linux gives sun_path, the longest path
  // accepted has 107 characters.
  if (args[0].size() >= sizeof(address.sun_path)) return kExitNoConnection;
  args[0].copy(address.sun_path, args[0].size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return kExitNoConnection;
  }
  // The ending zero is part of the body and counts in its length. A body of {} is announced as 3
  // and takes 7 bytes on the socket: four for the length, in the machine's own byte order, and
  // three for the text.
  const std::string body = args[1] + '\0';
  const uint32_t length = static_cast<uint32_t>(body.size());
  const std::string frame =
      std::string(reinterpret_cast<const char*>(&length), sizeof(length)) + body;
  // With MSG_NOSIGNAL a peer that has already closed makes send fail instead of raising SIGPIPE,
  // which would end this process before it could return its own exit code.
  if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
    return kExitNoReply;
  }
  Json::Value reply;
  uint32_t announced = 0;
  // MSG_WAITALL waits for all four bytes. A connection closed without a reply gives 0, which lands
  // here as kExitNoReply.
  if (recv(fd, &announced, sizeof(announced), MSG_WAITALL) != sizeof(announced))
    return kExitNoReply;
  std::string text(announced, '\0');
  if (recv(fd, text.data(), announced, MSG_WAITALL) != static_cast<ssize_t>(announced)) {
    return kExitNoReply;
  }
  // Printing through c_str() stops at the first zero, so the terminator counted in the frame does
  // not reach the output that the parent parses as JSON.
  std::cout << text.c_str() << std::flush;
  return 0;
}

// A client of the running user through the usual client: sends args[0], prints the reply.
VELNOR_CHILD(pipe_client) {
  Json::Value reply;
  // This role gets the pipe's name, not a path, and leaves finding the socket to the client.
  // Whatever goes wrong ends in kExitNoReply, so unlike raw_pipe_client it does not tell a failed
  // connection from a missing reply.
  if (SendPipeRequest(kUpdaterPipe, Message(args[0]), &reply, {.verbose = false}) !=
      PipeRequestStatus::kOk) {
    return kExitNoReply;
  }
  std::cout << WriteCompactJson(reply) << std::flush;
  return 0;
}

// An exitCode of -1 means that the child did not start or that waiting for it gave no code. An
// updater's refusal is not a failure here: it arrives as a reply, with exit code 0.
struct ClientResult {
  int exitCode = -1;
  Json::Value reply;
};

// Runs a child role under nobody's uid and collects its result. The role is the name given to
// VELNOR_CHILD, and args become its args[0], args[1] and so on. The output goes to one fixed file,
// so calls must follow one another and not overlap.
ClientResult RunAsNobody(const std::string& role, const std::vector<std::string>& args,
                         std::map<std::string, std::string> env = {}) {
  testsupport::SpawnOptions options;
  options.uid = testsupport::NobodyUid();
  options.env = std::move(env);
  options.stdoutPath = testsupport::Dirs().root + "/client-stdout.txt";
  testsupport::ChildProcess child;
  ClientResult result;
  if (!child.StartChild(role, args, options)) return result;
  result.exitCode = child.Wait(kDeadline).value_or(-1);
  // Read only after Wait, since the child writes its reply just before it ends.
  result.reply = Message(testsupport::ReadFile(options.stdoutPath));
  return result;
}

// The updater and its clients are root unless a test says otherwise.
class UpdaterAccessTest : public ::testing::Test {
 protected:
  // Writes the key first, then starts the updater and waits until it is ready. An ASSERT that
  // fails in here leaves only this helper; the calling test goes on with its next line.
  void StartUpdater(Updater& updater) {
    Json::Value key(Json::objectValue);
    key["InstallPath"] = "/opt/velnor";
    WriteUpdaterKey(updater.Places(), key);
    ASSERT_TRUE(updater.Start());
    ASSERT_TRUE(updater.WaitReady());
  }

  // Stops the updater by message and takes exit code 0 as proof of an orderly end. This works for
  // root's clients only, as other users are refused stop_service.
  void StopUpdater(Updater& updater) {
    ASSERT_TRUE(Send(Message(R"({"type":"stop_service"})")));
    EXPECT_EQ(updater.Wait(), 0);
  }
};

TEST_F(UpdaterAccessTest, MessagesOfTheWrongShapeGetAnError) {
  Updater updater;
  StartUpdater(updater);
  // The first two are not objects, the next two have a type that is no text, and the rest have a
  // known type with one field of the wrong kind. For need_reply even the text "yes" is wrong.
  const std::vector<std::string> messages{
      R"([{"type":"is_update_needed"}])",
      R"("is_update_needed")",
      R"({"type":["is_update_needed"]})",
      R"({"type":{"name":"stop_service"}})",
      R"({"type":"is_update_needed","current_version":{"major":3}})",
      R"({"type":"is_update_needed","current_version":[3,7,1]})",
      R"({"type":"new_install_package","package_full_path":["/tmp/x"]})",
      R"({"type":"new_install_package","package_target_version":{}})",
      R"({"type":"new_install_package","package_sha256":[]})",
      R"({"type":"start_update_install","user":{}})",
      R"({"type":"start_update_install","display":[0]})",
      R"({"type":"stop_service","need_reply":"yes"})",
      R"({"type":"stop_service","need_reply":[true]})",
  };
  for (const std::string& text : messages) {
    Json::Value reply;
    ASSERT_TRUE(Send(Message(text), &reply)) << text;
    EXPECT_EQ(reply["status"], "error") << text;
    EXPECT_EQ(reply["error"], "invalid message") << text;
  }
  // Nothing was acted on: the updater still serves, nothing was recorded.
  EXPECT_TRUE(updater.Process().Running());
  Json::Value reply;
  // No package was recorded, so even version 1 needs no update. An answer at all shows that none
  // of the stop_service messages above took effect.
  ASSERT_TRUE(Send(Message(R"({"type":"is_update_needed","current_version":"1"})"), &reply));
  EXPECT_EQ(reply, Message(R"({"update_needed":false})"));
  // Numbers and flags where a text is expected arrive as their text.
  ASSERT_TRUE(Send(Message(R"({"type":"is_update_needed","current_version":3})"), &reply));
  EXPECT_EQ(reply, Message(R"({"update_needed":false})"));
  StopUpdater(updater);
}

TEST_F(UpdaterAccessTest, UnknownTypeClosesTheConnectionWithoutReply) {
  Updater updater;
  StartUpdater(updater);
  // Types are matched with their case. A message without a type is handled as one of the empty
  // type, which is why the second log line below has two spaces before "is". Unlike a message of
  // the wrong shape, neither gets an error reply.
  for (const char* text : {R"({"type":"IS_UPDATE_NEEDED"})", R"({"current_version":"1.0"})"}) {
    Json::Value reply;
    EXPECT_FALSE(Send(Message(text), &reply)) << text;
  }
  EXPECT_TRUE(
      WaitForLog(updater.Places().LogFolder(),
                 "UpdaterIPCServer: handle communication type IS_UPDATE_NEEDED is unknown"));
  EXPECT_TRUE(WaitForLog(updater.Places().LogFolder(),
                         "UpdaterIPCServer: handle communication type  is unknown"));
  StopUpdater(updater);
}

TEST_F(UpdaterAccessTest, ClientsAtOnceEachGetTheirOwnAnswer) {
  Updater updater;
  StartUpdater(updater);
  const std::string download = testsupport::Dirs().home + "/velnor-3.7.2-x64.exe";
  CopyTestInstaller(download);
  Json::Value record(Json::objectValue);
  record["type"] = "new_install_package";
  record["package_full_path"] = download;
  record["package_target_version"] = "3.7.2";
  record["package_sha256"] = Sha256Hex(download);
  Json::Value reply;
  // Both messages travel on one connection, so the question is answered after the record is done.
  // The clients below depend on 3.7.2 being pending.
  ASSERT_TRUE(
      Exchange({record, Message(R"({"type":"is_update_needed","current_version":"3"})")}, &reply));
  ASSERT_EQ(reply["update_needed"], true);

  constexpr int kClients = 12;
  std::vector<Json::Value> replies(kClients);
  std::vector<bool> sent(kClients, false);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    // The index is captured by value because the loop changes it while the threads run; the
    // results are reached by reference.
    clients.emplace_back([&, i] {
      Json::Value message(Json::objectValue);
      message["type"] = "is_update_needed";
      // Even clients ask with 3.7.1, older than the recorded 3.7.2, and expect true; odd ones ask
      // with 3.7.3 and expect false. An answer that went from an even client to an odd one would
      // therefore show.
      message["current_version"] = i % 2 == 0 ? "3.7.1" : "3.7.3";
      sent[i] = Send(message, &replies[i]);
    });
  }
  for (std::thread& client : clients) client.join();
  for (int i = 0; i < kClients; ++i) {
    ASSERT_TRUE(sent[i]) << i;
    EXPECT_EQ(replies[i],
              Message(i % 2 == 0 ? R"({"update_needed":true})" : R"({"update_needed":false})"))
        << i;
  }
  StopUpdater(updater);
}

TEST_F(UpdaterAccessTest, ClientOfAnotherUserIsRefused) {
  // Let "nobody" reach the socket file itself.
  fs::permissions(testsupport::Dirs().root, fs::perms::others_exec, fs::perm_options::add);
  // The execute bit on a folder lets others pass through it to a name they know, without letting
  // them list it.
  fs::permissions(testsupport::Dirs().runtime, fs::perms::others_exec, fs::perm_options::add);
  Updater updater;
  StartUpdater(updater);
  const std::string download = testsupport::Dirs().root + "/velnor-3.7.2-x64.exe";
  CopyTestInstaller(download);
  Json::Value record(Json::objectValue);
  record["type"] = "new_install_package";
  record["package_full_path"] = download;
  record["package_target_version"] = "3.7.2";
  record["package_sha256"] = Sha256Hex(download);

  // The three requests that would change something: recording a package, starting an install and
  // stopping the service.
  for (const Json::Value& message : {record, Message(R"({"type":"start_update_install"})"),
                                     Message(R"({"type":"stop_service","need_reply":true})")}) {
    const ClientResult result =
        RunAsNobody("raw_pipe_client", {updater.Places().Pipe(), WriteCompactJson(message)});
    // Refused either way: before the connection, or with an error.
    if (result.exitCode == 0) {
      EXPECT_EQ(result.reply["status"], "error");
    } else {
      EXPECT_TRUE(result.exitCode == kExitNoConnection || result.exitCode == kExitNoReply)
          << result.exitCode;
    }
  }
  EXPECT_TRUE(updater.Process().Running());
  Json::Value reply;
  // Had nobody's record been taken, 3.7.1 would be older than the pending 3.7.2 and the answer
  // would be true.
  ASSERT_TRUE(Send(Message(R"({"type":"is_update_needed","current_version":"3.7.1"})"), &reply));
  EXPECT_EQ(reply, Message(R"({"update_needed":false})"));
  // The folder may not exist at all, and is_empty throws on a missing path, so exists has to be
  // asked first.
  EXPECT_FALSE(fs::exists(updater.Places().Packages()) &&
               !fs::is_empty(updater.Places().Packages()));
  StopUpdater(updater);
}

// A root updater serves its pipe to the administrators from the system runtime folder: the
// socket belongs to their group, and the updater's own check answers whoever reaches it.
TEST_F(UpdaterAccessTest, AdministratorsReachARootUpdater) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play other users";
  const passwd* outsider = getpwnam("daemon");  // not in "nogroup"
  if (!outsider) GTEST_SKIP() << "no user daemon here";
  // Copied at once, because getpwnam returns storage that a later lookup may overwrite.
  const uid_t outsiderUid = outsider->pw_uid;
  fs::permissions(testsupport::Dirs().root, fs::perms::others_exec, fs::perm_options::add);
  Json::Value settings(Json::objectValue);
  settings["updater"]["administrators_group"] = "nogroup";  // nobody's group
  WriteSettings(DefaultPlaces(), settings);
  Updater updater;
  StartUpdater(updater);
  const std::string pipe = testsupport::Dirs().systemRuntime + "/" + kUpdaterPipe;
  struct stat st {};
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  // The mask drops the file type bits. 0660 gives owner and group read and write and others
  // nothing, and on Linux connecting to a socket file needs write permission on it.
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_gid, getgrnam("nogroup")->gr_gid);

  const std::string ask = R"({"type":"is_update_needed","current_version":"1"})";
  // A member finds it with the usual client, as velnor-gui does.
  const ClientResult member = RunAsNobody("pipe_client", {ask});
  EXPECT_EQ(member.exitCode, 0);
  EXPECT_EQ(member.reply, Message(R"({"update_needed":false})"));

  // Does what RunAsNobody does, but under the outsider's uid and with an output file of its own.
  auto runAsOutsider = [&] {
    testsupport::SpawnOptions options;
    options.uid = outsiderUid;
    options.stdoutPath = testsupport::Dirs().root + "/outsider-stdout.txt";
    testsupport::ChildProcess child;
    ClientResult result;
    if (!child.StartChild("raw_pipe_client", {pipe, ask}, options)) return result;
    result.exitCode = child.Wait(kDeadline).value_or(-1);
    result.reply = Message(testsupport::ReadFile(options.stdoutPath));
    return result;
  };
  // Anybody else cannot open the socket; reaching it anyway, the updater's check refuses.
  EXPECT_EQ(runAsOutsider().exitCode, kExitNoConnection);
  // Opening the file mode takes away the first barrier, so what answers now is the updater's own
  // check. The refusal comes as an ordinary reply, hence exit code 0 below.
  ASSERT_EQ(chmod(pipe.c_str(), 0666), 0);
  const ClientResult refused = runAsOutsider();
  EXPECT_EQ(refused.exitCode, 0);
  EXPECT_EQ(refused.reply, Message(R"({"status":"error","error":"access denied"})"));
  EXPECT_TRUE(updater.Process().Running());
  StopUpdater(updater);
}

// The updater of an unprivileged account: its own user's clients pass the pipe, and only the
// administrators' group decides.
class UpdaterOfNobodyTest : public UpdaterAccessTest {
 protected:
  void SetUp() override {
    const std::string root = testsupport::Dirs().root + "/nobody";
    places_ = {root + "/run", root + "/system", root + "/data", root + "/home", ""};
    fs::permissions(testsupport::Dirs().root, fs::perms::others_exec, fs::perm_options::add);
    const passwd* nobody = getpwuid(testsupport::NobodyUid());
    ASSERT_NE(nobody, nullptr);
    for (const std::string& folder :
         {root, places_.runtime, places_.systemData, places_.data, places_.home}) {
      fs::create_directories(folder);
      // The folders are made by the running user and must be handed over, or an updater running as
      // nobody could not write in them.
      ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    // Replaces the mode with 0700, so the runtime folder is open to its owner alone.
    fs::permissions(places_.runtime, fs::perms::owner_all);
  }

  // Needs updater_ to be set by the test. The group goes into the settings before the start, and
  // each test chooses it to make nobody a member or not.
  void StartAsNobody(const std::string& adminGroup) {
    Json::Value settings(Json::objectValue);
    settings["updater"]["administrators_group"] = adminGroup;
    WriteSettings(places_, settings);
    Json::Value key(Json::objectValue);
    key["InstallPath"] = "/opt/velnor";
    WriteUpdaterKey(places_, key);
    for (const std::string& path : {places_.data + "/Velnor", places_.Settings(),
                                    places_.systemData + "/Velnor", places_.Registry()}) {
      // Settings and key were just written by the running user; the updater has to own them to
      // work with them as nobody.
      ASSERT_EQ(chown(path.c_str(), testsupport::NobodyUid(), testsupport::NobodyUid()), 0);
    }
    testsupport::SpawnOptions options;
    options.uid = testsupport::NobodyUid();
    // Without this switch the program ends at once with the message that it was not started by the
    // service manager.
    ASSERT_TRUE(updater_->Start({"--no-service"}, options));
    ASSERT_TRUE(updater_->WaitReady());
  }

  // Asks as nobody, with the environment made from places_, so that the client looks where this
  // updater serves.
  ClientResult Request(const std::string& text) {
    return RunAsNobody("pipe_client", {text}, places_.Environment());
  }

  // Ends the updater with SIGTERM, as nobody's clients may not send stop_service, and expects exit
  // code 0 from that too. The pointer is still empty if SetUp failed.
  void TearDown() override {
    if (updater_ && updater_->Process().Running()) {
      updater_->Process().Kill(SIGTERM);
      EXPECT_EQ(updater_->Wait(), 0);
    }
  }

  UpdaterPlaces places_;
  // A pointer because the updater takes places_, which SetUp fills only after the fixture is
  // built.
  std::unique_ptr<Updater> updater_;
};

TEST_F(UpdaterOfNobodyTest, OnlyMembersOfTheAdministratorsGroupAreServed) {
  // "nobody" is in "nogroup" but not in "sudo".
  updater_ = std::make_unique<Updater>(places_);
  StartAsNobody("sudo");
  const ClientResult refused = Request(R"({"type":"is_update_needed","current_version":"1"})");
  EXPECT_EQ(refused.exitCode, 0);
  EXPECT_EQ(refused.reply, Message(R"({"status":"error","error":"access denied"})"));
  EXPECT_TRUE(WaitForLog(places_.LogFolder(), "UpdaterIPCServer: request refused: uid " +
                                                  std::to_string(testsupport::NobodyUid())));
  EXPECT_TRUE(updater_->Process().Running());
}

TEST_F(UpdaterOfNobodyTest, AdministratorsMayAskButOnlyRootMayStop) {
  updater_ = std::make_unique<Updater>(places_);
  StartAsNobody("nogroup");
  const ClientResult asked = Request(R"({"type":"is_update_needed","current_version":"1"})");
  EXPECT_EQ(asked.exitCode, 0);
  EXPECT_EQ(asked.reply, Message(R"({"update_needed":false})"));

  // The same client that was just answered is refused here: membership in the group is enough to
  // ask, not to stop.
  const ClientResult stop = Request(R"({"type":"stop_service","need_reply":true})");
  EXPECT_EQ(stop.reply, Message(R"({"status":"error","error":"access denied"})"));
  EXPECT_TRUE(WaitForLog(places_.LogFolder(), "stop_service refused"));
  EXPECT_TRUE(updater_->Process().Running());
}

}  // namespace
