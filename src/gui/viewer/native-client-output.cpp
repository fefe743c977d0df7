#include "gui/viewer/native-client-output.h"

#include <cstring>

#include <QCoreApplication>
#include <QThread>

#include "common/foundation/log-message.h"

namespace {

// The type as text up to its first NUL byte.
QString TypeText(const std::string& type) {
  return QString::fromUtf8(type.c_str(), static_cast<qsizetype>(std::strlen(type.c_str())));
}

}  // namespace

NativeClientOutputObject::NativeClientOutputObject() {
  VLOG(kLogVerbose) << "NativeClientOutputObject: create";
}

NativeClientOutputObject::~NativeClientOutputObject() {
  VLOG(kLogVerbose) << "NativeClientOutputObject: destroy";
}

NativeClientOutput* NativeClientOutput::Instance() {
  // Thread-safe first use: a session event may come before the viewer's start-up has made it.
  static NativeClientOutput* const instance = new NativeClientOutput;
  return instance;
}

NativeClientOutput::NativeClientOutput() : object_(new NativeClientOutputObject) {
  VLOG(kLogVerbose) << "NativeClientOutput: create";
  RegisterJsonMetaType();
  // Receivers connect on the GUI thread; an object made on the pipe's thread would tie the
  // automatic connections to a thread without an event loop.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    if (object_->thread() != app->thread()) object_->moveToThread(app->thread());
  }
}

NativeClientOutput::~NativeClientOutput() {
  VLOG(kLogVerbose) << "NativeClientOutput: destroy";
  delete object_;
}

void NativeClientOutput::OnMessage(const std::string& type, const Json::Value& msg) {
  emit object_->OnMessageSignal(TypeText(type), msg);
}

void NativeClientOutput::OnConferencePeerMessage(const std::string& type, const Json::Value& msg) {
  emit object_->OnMessageConferencePeerSignal(TypeText(type), msg);
}

void NativeClientOutput::OnBinaryMessage(const std::string& bytes) {
  emit object_->OnBinaryMessageSignal(
      QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void NativeClientOutput::OnVertxMessage(const std::string& type, const Json::Value& msg) {
  emit object_->OnVertxMessageSignal(TypeText(type), msg);
}

void NativeClientOutput::OnStats(const Json::Value& msg) { emit object_->OnMessageStatsSignal(msg); }
