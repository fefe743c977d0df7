#pragma once

#include <QObject>
#include <QTimer>

// Watches velnor-core through its single-instance lock "core": the interface lives only as long
// as the core does. Runs on the main thread.
class CoreProcess : public QObject {
  Q_OBJECT

 public:
  static constexpr int kWatchIntervalMs = 3000;

  explicit CoreProcess(QObject* parent = nullptr);
  ~CoreProcess() override;

  // Starts the periodic check; the first one runs one interval later. Always true.
  bool Init();
  void Stop();

 signals:
  // The lock was found free (or could not be tested): the core is gone. Emitted again on every
  // later tick that still finds it free, until Stop.
  void QuitSignal();

 private slots:
  void WatchProcess();

 private:
  QTimer* timer_;
  bool running_ = false;
  bool endReported_ = false;
};
