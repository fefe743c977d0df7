#pragma once

// Records every signal of Qt objects, in the order in which the signals reach the main thread.

#include <chrono>
#include <vector>

#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace testsupport {

struct RecordedSignal {
  const QObject* sender = nullptr;
  QString name;  // the signal's method name, e.g. "QuitApplicationSignal"
  QVariantList arguments;
};

// "Name(arg,arg)": the signal's name without its "Signal" ending, booleans as true/false,
// texts quoted, numbers plain, JSON compact, string maps as {"key":"value",...}.
QString Describe(const RecordedSignal& signal);
QString Describe(const QVariant& value);

// Connects to every signal an object's class declares (its own and its bases', QObject's
// aside), through its QMetaObject. The recorder lives on the thread that made it: signals
// emitted on other threads arrive queued, as they do for the program's own receivers.
class SignalRecorder : public QObject {
 public:
  SignalRecorder() = default;
  SignalRecorder(const SignalRecorder&) = delete;
  SignalRecorder& operator=(const SignalRecorder&) = delete;

  // Records every signal of `object` into this recorder's one ordered list.
  void RecordEverySignal(const QObject* object);

  const QList<RecordedSignal>& Signals() const { return signals_; }
  // Every recorded signal described, in order.
  QStringList Lines() const;
  void Clear() { signals_.clear(); }

  // Run the event loop until the condition holds or the deadline passes.
  bool WaitForCount(int count, std::chrono::milliseconds deadline = std::chrono::seconds(15));
  // A signal described exactly as `line` has arrived.
  bool WaitFor(const QString& line, std::chrono::milliseconds deadline = std::chrono::seconds(15));
  // A signal of method name `name` (e.g. "OkSignal") has arrived.
  bool WaitForSignal(const QString& name,
                     std::chrono::milliseconds deadline = std::chrono::seconds(15));

  int qt_metacall(QMetaObject::Call call, int id, void** arguments) override;

 private:
  struct Source {
    const QObject* sender;
    QMetaMethod signal;
  };
  std::vector<Source> sources_;  // by slot number
  QList<RecordedSignal> signals_;
};

}  // namespace testsupport
