#pragma once

#include <mutex>

#include <QString>
#include <QThread>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"

class ApplicationIPCServer;
class ProfileManagerRequest;

// The account worker thread: the face of the server's account API to the rest of velnor-gui.
// The object lives on the main thread; its thread body builds the request client, which lives
// on the worker thread. Actions go in through InConnectionStatus, results come out through
// OutConnectionStatusSignal.
class ProfileManager : public QThread {
  Q_OBJECT

 public:
  explicit ProfileManager(QObject* parent = nullptr);
  ~ProfileManager() override;

  void Init(ApplicationIPCServer* core_link, bool first_boot);
  void Start();
  // Stops the worker once and waits for it, without a deadline; later calls do nothing.
  void Stop();
  // The configured proxy for the whole process (main thread). The object applies it at every
  // update of the configuration mirror (its start-up replay included) from its creation on.
  static void ApplyProxySettings();

 signals:
  void InConnectionStatusSignal(const QString& status, const Json::Value& data);
  void InQuitSignal();
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data = Json::Value());
  void CheckAndModifyUpdateUrlIfNeededSignal(const QString& url);
  void ProfileManagerIsStartSignal();

 public slots:
  void InConnectionStatus(const QString& status, const Json::Value& data = Json::Value());
  void OutConnectionStatus(const QString& status, const Json::Value& data = Json::Value());

 protected:
  void run() override;

 private:
  ApplicationIPCServer* coreLink_ = nullptr;
  std::mutex requestLock_;  // guards request_: the main thread posts to it, run() deletes it
  ProfileManagerRequest* request_ = nullptr;  // only while run() executes
  bool stopRequested_ = false;
  bool firstBoot_ = false;
};
