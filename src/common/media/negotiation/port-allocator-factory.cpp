/*
 * Holds the network manager and packet socket factory that the port allocators share. The order is
 * Initialize, any number of CreatePortAllocator calls, then Terminate once those allocators are
 * gone.
 */
#include "common/media/negotiation/port-allocator-factory.h"

#include "api/transport/field_trial_based_config.h"
#include "common/foundation/log-message.h"
#include "p2p/base/basic_packet_socket_factory.h"

PortAllocatorFactory::PortAllocatorFactory(int min_port, int max_port)
    : environment_(std::make_unique<webrtc::FieldTrialBasedConfig>()),
      min_port_(min_port),
      max_port_(max_port) {
  VLOG(kLogVerbose) << "PortAllocatorFactory: create";
}

PortAllocatorFactory::~PortAllocatorFactory() {
  VLOG(kLogVerbose) << "PortAllocatorFactory: destroy";
  // The network manager was given a raw pointer to this object, so Terminate must already have
  // released the manager.
  environment_.reset();
}

void PortAllocatorFactory::Initialize(rtc::SocketFactory* socket_factory) {
  VLOG(kLogInfo) << "PortAllocatorFactory: initialization of port allocator factory";
  // Both objects keep the raw socket factory pointer, so it has to outlive them, until Terminate.
  network_manager_ = std::make_unique<rtc::BasicNetworkManager>(
      /*network_monitor_factory=*/nullptr, socket_factory, environment_.get());
  packet_socket_factory_ = std::make_unique<rtc::BasicPacketSocketFactory>(socket_factory);
}

std::unique_ptr<cricket::BasicPortAllocator> PortAllocatorFactory::CreatePortAllocator() {
  if (!network_manager_ || !packet_socket_factory_) {
    // WebRTC's allocator would stop the process on a missing manager.
    VLOG(kLogError) << "PortAllocatorFactory, no port allocator before initialization";
    return nullptr;
  }
  auto allocator = std::make_unique<cricket::BasicPortAllocator>(
      network_manager_.get(), packet_socket_factory_.get(), /*customizer=*/nullptr,
      /*relay_port_factory=*/nullptr, environment_.get());
  // 50000 and 50100 confine the allocator to those ports; 1 and 0 skip the call.
  if (min_port_ <= max_port_) allocator->SetPortRange(min_port_, max_port_);
  return allocator;
}

void PortAllocatorFactory::Terminate() {
  // From here on CreatePortAllocator returns null again, until another Initialize.
  network_manager_.reset();
  packet_socket_factory_.reset();
}
