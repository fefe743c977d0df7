/*
 * Tells who sits at the other end of a local socket and whether that peer counts as an
 * administrator. The identity comes from the kernel through socket options, so nothing the peer
 * sends can influence it.
 */
#include "updater/peer-access.h"

#include <grp.h>
#include <sys/socket.h>
#include <algorithm>
#include <cerrno>

bool ReadPeerIdentity(int socket, PeerIdentity* peer) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  peer->pid = credentials.pid;
  peer->uid = credentials.uid;
  peer->gid = credentials.gid;

  // The groups the peer process held when it connected, not those its account lists now.
  std::vector<gid_t> groups(16);
  // With too small a buffer the kernel answers ERANGE and puts the needed byte count in length. 40
  // groups need 160 bytes, so the 16 entries grow to 41 and the call is repeated.
  while (true) {
    socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (getsockopt(socket, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
      groups.resize(length / sizeof(gid_t));
      break;
    }
    if (errno != ERANGE) return false;
    groups.resize(length / sizeof(gid_t) + 1);
  }
  peer->groups = std::move(groups);
  return true;
}

bool IsAdministrator(const PeerIdentity& peer, const std::string& adminGroup) {
  if (peer.uid == 0) return true;
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  int result;
  while ((result = getgrnam_r(adminGroup.c_str(), &entry, buffer.data(), buffer.size(), &found)) ==
         ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  // A group that does not exist gives result 0 with a null entry, so then only root passes.
  if (result != 0 || found == nullptr) return false;
  const gid_t admin = found->gr_gid;
  return peer.gid == admin ||
         std::find(peer.groups.begin(), peer.groups.end(), admin) != peer.groups.end();
}
