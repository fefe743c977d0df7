// Two real peer connections whose offers cross, in a network namespace of their own with only
// the loopback interface: both must end stable with their data channel open, every candidate
// on a port of its side's range. Once as they come, once with the impolite side's messages held
// until the polite side has sent candidates for the offer it is about to roll back.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/foundation/log-message.h"
#include "peer-harness.h"
#include "rtc_base/logging.h"
#include "support/child-process.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using negotiationtest::Endpoint;
using negotiationtest::PeerFactory;

constexpr int kPoliteMin = 41000, kPoliteMax = 41019;
constexpr int kImpoliteMin = 42000, kImpoliteMax = 42019;

void LogToStderr(int severity, const std::string& text) {
  std::fprintf(stderr, "[%d] %s\n", severity, text.c_str());
}

constexpr const char* kTogether = "together";
constexpr const char* kPoliteCandidatesFirst = "polite-candidates-first";

// The child: both peers in one process, their signalling through the shared signalling thread.
// Writes one line per side and per gathered candidate into args[0]; args[1] is the order.
VELNOR_CHILD(negotiation_crossing) {
  SetLogSink(&LogToStderr);
  rtc::LogMessage::LogToDebug(rtc::LS_WARNING);
  const bool politeCandidatesFirst = args.at(1) == kPoliteCandidatesFirst;
  PeerFactory factory;
  // With the order forced, UDP only: no TCP path can hide a UDP path that never connects.
  Endpoint polite(factory, true, kPoliteMin, kPoliteMax, !politeCandidatesFirst);
  Endpoint impolite(factory, false, kImpoliteMin, kImpoliteMax, !politeCandidatesFirst);
  polite.ConnectTo(&impolite);
  impolite.ConnectTo(&polite);
  // One task: both peers ask for a negotiation before either offer can arrive.
  factory.Signaling()->BlockingCall([&] {
    if (politeCandidatesFirst) impolite.HoldOutgoing();
    polite.OpenChannel();
    impolite.OpenChannel();
  });
  if (politeCandidatesFirst) {
    // The polite side's offer and all its candidates are on their way before the impolite
    // offer reaches it; its answer then gathers again and binds the same lowest free ports.
    const bool gathered = testsupport::WaitFor([&] { return polite.GatheringComplete(); },
                                               std::chrono::seconds(30));
    factory.Signaling()->BlockingCall([&] { impolite.ReleaseOutgoing(); });
    if (!gathered) return 2;
  }
  auto settled = [&](Endpoint& side) {
    return side.ChannelOpen() &&
           factory.Signaling()->BlockingCall([&] { return side.Peer().SignalingState(); }) == 0;
  };
  const bool done = testsupport::WaitFor(
      [&] { return settled(polite) && settled(impolite); }, std::chrono::seconds(30));
  std::ofstream out(args.at(0));
  for (auto [name, side] : {std::pair{"polite", &polite}, std::pair{"impolite", &impolite}}) {
    out << "side " << name << " state "
        << factory.Signaling()->BlockingCall([&] { return side->Peer().SignalingState(); })
        << " open " << side->ChannelOpen() << "\n";
    for (const auto& candidate : side->Candidates())
      out << "candidate " << name << " " << candidate.port << " " << candidate.protocol << " "
          << (candidate.tcptype.empty() ? "-" : candidate.tcptype) << "\n";
  }
  out.close();
  polite.Close();
  impolite.Close();
  return done ? 0 : 1;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Succeeds(const std::string& command) { return std::system(command.c_str()) == 0; }

void RunCrossing(const std::string& order) {
  const std::string root = testsupport::Dirs().root;
  const std::string results = root + "/crossing.txt";
  const std::string log = root + "/crossing.log";
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  // A network namespace of its own; a user namespace too where only that is allowed. Where
  // neither can be made, the peers run on the machine's own interfaces, loopback among them.
  std::vector<std::string> unshare;
  if (Succeeds("unshare -n true 2>/dev/null"))
    unshare = {"-n"};
  else if (Succeeds("unshare -rn true 2>/dev/null"))
    unshare = {"-r", "-n"};
  testsupport::ChildProcess child;
  testsupport::SpawnOptions options;
  options.stderrPath = log;
  if (unshare.empty()) {
    std::printf("No network namespace on this machine: the peers use its own interfaces\n");
    ASSERT_TRUE(child.StartChild("negotiation_crossing", {results, order}, options));
  } else {
    std::vector<std::string> args = unshare;
    args.insert(args.end(),
                {"sh", "-c",
                 "ip link set lo up && exec \"$0\" --velnor-child negotiation_crossing \"$1\" "
                 "\"$2\"",
                 self, results, order});
    ASSERT_TRUE(child.Start("/usr/bin/unshare", args, options));
  }
  const auto code = child.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(code.has_value()) << "the peers did not finish";
  EXPECT_EQ(*code, 0) << ReadFile(results) << ReadFile(log);

  std::istringstream lines(ReadFile(results));
  std::map<std::string, int> candidatesPerSide;
  std::set<std::string> sides;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, name;
    words >> kind >> name;
    if (kind == "side") {
      std::string stateWord, openWord;
      int state = -1, open = 0;
      words >> stateWord >> state >> openWord >> open;
      EXPECT_EQ(state, 0) << name;
      EXPECT_EQ(open, 1) << name;
      sides.insert(name);
    } else if (kind == "candidate") {
      int port = 0;
      std::string protocol, tcptype;
      words >> port >> protocol >> tcptype;
      // An active TCP candidate binds no port of its own (it shows the discard port 9).
      if (tcptype == "active") continue;
      const bool polite = name == "polite";
      EXPECT_GE(port, polite ? kPoliteMin : kImpoliteMin) << line;
      EXPECT_LE(port, polite ? kPoliteMax : kImpoliteMax) << line;
      ++candidatesPerSide[name];
    }
  }
  EXPECT_EQ(sides, (std::set<std::string>{"polite", "impolite"}));
  EXPECT_GT(candidatesPerSide["polite"], 0);
  EXPECT_GT(candidatesPerSide["impolite"], 0);
  // The offers crossed: the impolite side saw the polite side's offer while making its own.
  const std::string logText = ReadFile(log);
  EXPECT_NE(logText.find("NegotiationController: ignoring a colliding offer, we are impolite"),
            std::string::npos)
      << logText;
  EXPECT_EQ(logText.find("[4]"), std::string::npos) << logText;
  // The candidates of the rolled-back offer reached the impolite side and were dropped there.
  if (order == kPoliteCandidatesFirst) {
    EXPECT_NE(logText.find("NegotiationController: dropping a candidate of the ignored offer"),
              std::string::npos)
        << logText;
  }
}

TEST(NegotiationCrossing, CrossingOffersEndStableWithOpenChannelsInThePortRanges) {
  RunCrossing(kTogether);
}

TEST(NegotiationCrossing, CandidatesOfTheRolledBackOfferDoNotKeepTheSessionFromConnecting) {
  RunCrossing(kPoliteCandidatesFirst);
}

}  // namespace
