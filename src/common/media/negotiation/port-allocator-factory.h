#pragma once

// Creates the ICE port allocators of peer connections, over one network manager and one packet
// socket factory, under an optional local port range. Initialize, CreatePortAllocator and
// Terminate run on the network thread of the socket factory given to Initialize.

#include <memory>

#include "api/field_trials_view.h"
#include "p2p/client/basic_port_allocator.h"
#include "rtc_base/network.h"
#include "rtc_base/socket_factory.h"

class PortAllocatorFactory {
 public:
  // A range whose minimum is above its maximum leaves each allocator its own range.
  PortAllocatorFactory(int min_port, int max_port);
  ~PortAllocatorFactory();
  PortAllocatorFactory(const PortAllocatorFactory&) = delete;
  PortAllocatorFactory& operator=(const PortAllocatorFactory&) = delete;

  void Initialize(rtc::SocketFactory* socket_factory);
  // The allocator refers to this factory's network manager and socket factory: it must be gone
  // before Terminate. Null before Initialize.
  std::unique_ptr<cricket::BasicPortAllocator> CreatePortAllocator();
  // Owners call it before destroying the factory.
  void Terminate();

 private:
  // WebRTC's field trials, the configuration its network classes read.
  std::unique_ptr<webrtc::FieldTrialsView> environment_;
  std::unique_ptr<rtc::BasicNetworkManager> network_manager_;
  std::unique_ptr<rtc::PacketSocketFactory> packet_socket_factory_;
  const int min_port_;
  const int max_port_;
};
