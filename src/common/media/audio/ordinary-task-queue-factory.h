#pragma once

#include <memory>

#include "api/task_queue/task_queue_factory.h"

// WebRTC's default task queues put their threads under SCHED_FIFO, even those it calls normal.
// Only a process that may (root) gets it, and there the encoders' busy threads starve the
// call's network and signalling threads whenever the cores are few. The queues this factory
// makes run at the ordinary policy, as they do for every other user.
std::unique_ptr<webrtc::TaskQueueFactory> CreateOrdinaryTaskQueueFactory();
