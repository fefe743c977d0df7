#include "common/media/audio/ordinary-task-queue-factory.h"

#include <pthread.h>
#include <sched.h>

#include "api/task_queue/default_task_queue_factory.h"

namespace {

class OrdinaryTaskQueueFactory : public webrtc::TaskQueueFactory {
 public:
  OrdinaryTaskQueueFactory() : base_(webrtc::CreateDefaultTaskQueueFactory()) {}

  std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter> CreateTaskQueue(
      absl::string_view name, Priority priority) const override {
    auto queue = base_->CreateTaskQueue(name, priority);
    // The queue's first task, before any of its owner's: threads it starts later (the
    // encoders' workers) inherit the policy.
    queue->PostTask([] {
      sched_param param{};
      param.sched_priority = 0;
      pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    });
    return queue;
  }

 private:
  std::unique_ptr<webrtc::TaskQueueFactory> base_;
};

}  // namespace

std::unique_ptr<webrtc::TaskQueueFactory> CreateOrdinaryTaskQueueFactory() {
  return std::make_unique<OrdinaryTaskQueueFactory>();
}
