/*
 * Turns the signals of arbitrary Qt objects into one ordered list that tests can wait on and
 * compare as text. RecordEverySignal connects each signal to a slot number with no declared method
 * behind it; qt_metacall receives the calls for these numbers and looks up sender and parameter
 * types in sources_. The waiting methods run the event loop until the list holds what they look
 * for, so queued signals can arrive meanwhile.
 */
#include "support/signal-recorder.h"

#include <QMap>

#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-meta-type.h"
#include "support/process-events.h"

namespace testsupport {
namespace {

QString Quoted(const QString& text) { return "\"" + text + "\""; }

}  // namespace

// The exact types come first because bool, float and double also convert to QString and would
// otherwise end in the general case below.
QString Describe(const QVariant& value) {
  const QMetaType type = value.metaType();
  if (type == QMetaType::fromType<bool>()) return value.toBool() ? "true" : "false";
  if (type == QMetaType::fromType<QString>()) return Quoted(value.toString());
  if (type == QMetaType::fromType<std::string>()) {
    return Quoted(QString::fromStdString(value.value<std::string>()));
  }
  if (type == QMetaType::fromType<Json::Value>()) {
    return QString::fromStdString(WriteCompactJson(value.value<Json::Value>()));
  }
  if (type == QMetaType::fromType<QMap<QString, QString>>()) {
    const auto map = value.value<QMap<QString, QString>>();
    QStringList entries;
    for (auto it = map.begin(); it != map.end(); ++it) {
      entries.append(Quoted(it.key()) + ":" + Quoted(it.value()));
    }
    return "{" + entries.join(",") + "}";
  }
  if (type == QMetaType::fromType<float>()) return QString::number(value.toFloat());
  if (type == QMetaType::fromType<double>()) return QString::number(value.toDouble());
  if (value.canConvert<QString>()) return value.toString();  // the integer types
  return QString("<") + type.name() + ">";
}

QString Describe(const RecordedSignal& signal) {
  QString name = signal.name;
  if (name.endsWith("Signal")) name.chop(6);
  QStringList parts;
  for (const QVariant& argument : signal.arguments) parts.append(Describe(argument));
  return name + "(" + parts.join(",") + ")";
}

void SignalRecorder::RecordEverySignal(const QObject* object) {
  // Done before connecting: a queued connection can only copy arguments whose types the meta-type
  // system knows.
  RegisterJsonMetaType();
  const QMetaObject* meta = object->metaObject();
  // The recorder has no Q_OBJECT, so the numbers after QObject's own methods are free. With three
  // sources already stored, the next signal gets slotBase + 3.
  const int slotBase = QObject::staticMetaObject.methodCount();
  for (int index = QObject::staticMetaObject.methodCount(); index < meta->methodCount(); ++index) {
    const QMetaMethod method = meta->method(index);
    if (method.methodType() != QMetaMethod::Signal) continue;
    const int slot = static_cast<int>(sources_.size());
    sources_.push_back({object, method});
    QMetaObject::connect(object, index, this, slotBase + slot, Qt::AutoConnection);
  }
}

int SignalRecorder::qt_metacall(QMetaObject::Call call, int id, void** arguments) {
  // QObject handles its own numbers and subtracts their count from the others, so an id that is
  // still zero or more is an index into sources_.
  id = QObject::qt_metacall(call, id, arguments);
  if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
  if (static_cast<std::size_t>(id) < sources_.size()) {
    const Source& source = sources_[static_cast<std::size_t>(id)];
    RecordedSignal recorded;
    recorded.sender = source.sender;
    recorded.name = QString::fromLatin1(source.signal.name());
    for (int i = 0; i < source.signal.parameterCount(); ++i) {
      // arguments[0] is the place of the return value, so parameter i is at i + 1. The QVariant
      // copies the value, which may be gone after the emission.
      recorded.arguments.append(QVariant(source.signal.parameterMetaType(i), arguments[i + 1]));
    }
    signals_.append(recorded);
  }
  return -1;
}

QStringList SignalRecorder::Lines() const {
  QStringList lines;
  for (const RecordedSignal& signal : signals_) lines.append(Describe(signal));
  return lines;
}

// Signals recorded before the call count too, back to the last Clear.
bool SignalRecorder::WaitForCount(int count, std::chrono::milliseconds deadline) {
  return ProcessEventsUntil([&] { return signals_.size() >= count; }, deadline);
}

bool SignalRecorder::WaitFor(const QString& line, std::chrono::milliseconds deadline) {
  return ProcessEventsUntil([&] { return Lines().contains(line); }, deadline);
}

// Compares the full method name, with its "Signal" ending, unlike the lines that WaitFor compares.
bool SignalRecorder::WaitForSignal(const QString& name, std::chrono::milliseconds deadline) {
  return ProcessEventsUntil(
      [&] {
        for (const RecordedSignal& signal : signals_) {
          if (signal.name == name) return true;
        }
        return false;
      },
      deadline);
}

}  // namespace testsupport
