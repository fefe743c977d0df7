#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

// Who is at the other end of a pipe connection, as the kernel saw it when the peer connected.
struct PeerIdentity {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups
};

// False when the kernel cannot tell (then nobody is admitted).
bool ReadPeerIdentity(int socket, PeerIdentity* peer);

// Root, or a member (primary or supplementary) of the group named `adminGroup`.
bool IsAdministrator(const PeerIdentity& peer, const std::string& adminGroup);
