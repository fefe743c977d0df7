#pragma once

#include <string>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"

// Carries the viewer's session message events as Qt signals; emitted on the Application pipe's
// thread, received on the GUI thread through automatic (queued) connections.
class NativeClientOutputObject : public QObject {
  Q_OBJECT

 public:
  NativeClientOutputObject();
  ~NativeClientOutputObject() override;

 signals:
  void OnMessageSignal(const QString& type, const Json::Value& msg);
  void OnMessageConferencePeerSignal(const QString& type, const Json::Value& msg);
  void OnBinaryMessageSignal(const QByteArray& msg);
  void OnVertxMessageSignal(const QString& type, const Json::Value& msg);
  void OnMessageStatsSignal(const Json::Value& msg);
};

// The process-wide owner of the viewer's NativeClientOutputObject.
class NativeClientOutput {
 public:
  // Created on first use and kept until the process ends. Its object belongs to the
  // application's main thread whichever thread comes first.
  static NativeClientOutput* Instance();

  virtual ~NativeClientOutput();

  NativeClientOutputObject* Object() const { return object_; }

  void OnMessage(const std::string& type, const Json::Value& msg);
  void OnConferencePeerMessage(const std::string& type, const Json::Value& msg);
  void OnBinaryMessage(const std::string& bytes);
  void OnVertxMessage(const std::string& type, const Json::Value& msg);
  void OnStats(const Json::Value& msg);

 private:
  NativeClientOutput();

  NativeClientOutputObject* object_;
};
