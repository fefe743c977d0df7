#pragma once

#include <functional>
#include <mutex>
#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QString>

// Hands the end of a row's share switch, which runs on a thread of its own, back to the list on
// the main thread. The worker names the contact by e-mail, because the pooled row may show
// another contact by then. Once the list has detached it, completions are dropped.
class ShareCompletion {
 public:
  using Deliver = std::function<void(const QString& email)>;

  ShareCompletion(QObject* receiver, Deliver deliver)
      : receiver_(receiver), deliver_(std::move(deliver)) {}

  // Any thread. The receiver cannot go while the lock is held, since it detaches first; an event
  // posted before that is removed with the receiver.
  void Complete(const QString& email) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!receiver_) return;
    QMetaObject::invokeMethod(
        receiver_, [deliver = deliver_, email] { deliver(email); }, Qt::QueuedConnection);
  }

  // Main thread, before the receiver is destroyed.
  void Detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_ = nullptr;
  }

 private:
  std::mutex mutex_;
  QObject* receiver_;
  Deliver deliver_;
};
