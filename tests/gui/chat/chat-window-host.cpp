/*
 * Runs one private chat window in a child process and reports what it shows. The child turns nine
 * positional arguments into options, signs the user in, builds the window, connects its signals to
 * the output controller and the server's events to its setters, then loads the local history and
 * enters the event loop. Events are filtered by the uid pair or by the contact's email before they
 * touch the window. A 20 ms timer renders the window as JSON and replaces the state file when that
 * text has changed.
 */
#include "chat-window-host.h"

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/pipe-frame.h"
#include "gui/app/application-ipc-server.h"
#include "gui/shell/ui-output-controller.h"
#include "gui/chat/chat-send-zone.h"
#include "gui/chat/contact-chat-message.h"
#include "gui/chat/contact-chat-scroll-area.h"
#include "gui/chat/contact-chat-widget.h"
#include "gui/app/presence-state.h"
#include "support/child-process.h"

namespace chatwindowtest {

// The order is the contract with chat_window_host, which reads these by index and accepts exactly
// nine. A new option has to be added in both places and in that count.
std::vector<std::string> HostArguments(const HostOptions& o) {
  return {o.ownEmail,     o.ownName,     o.ownUid,   o.contactEmail,           o.contactName,
          o.contactUid,   o.presence,    std::to_string(o.retryMs), o.stateFile};
}

// Sorting makes the key independent of who is named first: "uid-me" with "uid-ann" gives
// "uid-annuid-me" either way round.
std::string ConversationKey(const std::string& a, const std::string& b) {
  return a < b ? a + b : b + a;
}

namespace {

// A missing field, a field of another type and a non-object all read as empty text. The object
// check comes first because jsoncpp rejects a lookup by name on other kinds of value, such as
// arrays.
std::string Text(const Json::Value& object, const char* name) {
  return object.isObject() && object[name].isString() ? object[name].asString() : std::string();
}

// What the window shows, as the test reads it.
Json::Value Snapshot(ContactChatWidget& window) {
  Json::Value state(Json::objectValue);
  state["connection"] = window.ConnectionStatus().toStdString();
  state["online"] = window.ContactOnline();
  state["retry_timer"] = window.RetryTimerActive();
  state["visible"] = window.isVisible();
  state["window"] = static_cast<Json::UInt64>(window.winId());
  state["editor_enabled"] = window.Editor()->isEnabled();
  state["queue"] = Json::Value(Json::arrayValue);
  for (const Json::Value& record : window.OutgoingQueue()) {
    state["queue"].append(Text(record, "type") + ":" + Text(record, "message"));
  }
  ContactChatScrollArea* list = window.MessageList();
  state["rows"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < list->MessageColumn()->count(); ++i) {
    QWidget* row = list->MessageColumn()->itemAt(i)->widget();
    // Layout items such as stretches hold no widget.
    if (!row) continue;
    if (auto* label = qobject_cast<QLabel*>(row)) {
      state["rows"].append("[" + label->text().toStdString() + "]");
      continue;
    }
    const QString id = row->property("id").toString();
    ContactChatMessage* bubble = list->Message(id);
    // A bubble with a status reads "hi | Message not sent."; a row without a bubble falls back to
    // its id.
    std::string line = bubble ? bubble->Message().toStdString() : id.toStdString();
    if (bubble && !bubble->StatusText().isEmpty()) line += " | " + bubble->StatusText().toStdString();
    state["rows"].append(line);
  }
  state["scroll_bar"] = list->verticalScrollBar()->isVisible();
  return state;
}

void WriteState(const std::string& path, const Json::Value& state) {
  const std::string temporary = path + ".new";
  {
    // The inner block closes and flushes the stream before the rename, so that the file moved into
    // place is complete.
    std::ofstream out(temporary, std::ios::trunc);
    out << WriteCompactJson(state);
  }
  // Renaming within one directory replaces the old file in a single step on POSIX, so a reader
  // never meets a half-written state.
  std::filesystem::rename(temporary, path);
}

}  // namespace

VELNOR_CHILD(chat_window_host) {
  if (args.size() != 9) return 2;
  HostOptions o{args[0], args[1], args[2], args[3], args[4], args[5], args[6], std::stoi(args[7]),
                args[8]};
  // QApplication keeps references to argc and argv, so both must live as long as app does.
  int argc = 1;
  char name[] = "chat_window_host";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  // A closed chat window stays, hidden, as in the contact list.
  app.setQuitOnLastWindowClosed(false);

  Json::Value user(Json::objectValue);
  user["email"] = o.ownEmail;
  user["username"] = o.ownName;
  user["uid"] = o.ownUid;
  PresenceState::Instance()->InConnectionStatus("user_data", user);

  ContactChatWidget::SetRetryIntervalMs(o.retryMs);
  UiOutputController output;
  ApplicationIPCServer server;
  auto* window = new ContactChatWidget(PresenceState::Instance());
  window->SetContactUid(QString::fromStdString(o.contactUid));
  window->SetOwnUid(QString::fromStdString(o.ownUid));
  window->SetConversationKey(QString::fromStdString(ConversationKey(o.contactUid, o.ownUid)));
  window->SetConnectionStatus("disconnected");
  window->SetContactEmail(QString::fromStdString(o.contactEmail));
  window->SetContactName(QString::fromStdString(o.contactName));
  window->SetUserStatus(QString::fromStdString(o.presence));
  window->resize(460, 560);

  // The window's actions leave as the main window relays the contact list's.
  QObject::connect(window, &ContactChatWidget::OutContactMessageSignal, &output,
                   &UiOutputController::ContactMessage);
  QObject::connect(window, &ContactChatWidget::OutInviteContactSignal, &output,
                   &UiOutputController::ContactMessage);
  // The conversation's events, found by their two uids as the contact list finds the window.
  QObject::connect(&server, &ApplicationIPCServer::MessageChatContactSignal, window,
                   [&, window](const Json::Value& event) {
                     // Either order of the two uids matches, since the key sorts them.
                     const std::string a = Text(event, "uid_1"), b = Text(event, "uid_2");
                     if (ConversationKey(a, b) != ConversationKey(o.contactUid, o.ownUid)) return;
                     const std::string type = Text(event, "type");
                     if (type == "connection_chat_contact") {
                       // The contact opened the conversation: the list shows the window.
                       window->show();
                       window->raise();
                       window->SetConnectionStatus("connected");
                     } else if (type == "connection_chat_contact_client") {
                       // Unlike the case above, this one leaves a hidden window hidden.
                       window->SetConnectionStatus("connected");
                     } else if (type == "disconnection_chat_contact") {
                       window->SetConnectionStatus("disconnected");
                     } else if (type == "receive_message_chat_contact") {
                       window->InMessage(event["message"]);
                     }
                   });
  // The contact's presence, as the contact list passes it (the empty text while offline).
  QObject::connect(&server, &ApplicationIPCServer::MessageContactSignal, window,
                   [&, window](const Json::Value& message) {
                     // This output is the event's payload and hides the controller of the same
                     // name. A missing member reads as null, which Text turns into empty text.
                     const Json::Value& output = message["output"];
                     if (Text(message["input"], "action") != "event" || Text(output, "email") != o.contactEmail) return;
                     const std::string type = Text(output, "type");
                     if (type == "user_connected" || type == "user_status_changed") {
                       window->SetUserStatus(QString::fromStdString(Text(output, "user_status")));
                     } else if (type == "user_disconnected") {
                       window->SetUserStatus(QString());
                     }
                   });
  // Listening starts after both handlers are connected, as a signal emitted earlier would reach
  // nobody.
  server.StartListening(false);
  window->LoadLocalHistory();
  window->show();

  // Empty at first, and a snapshot's text never is, so the first tick always writes the file.
  std::string last;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const std::string now = WriteCompactJson(Snapshot(*window));
    if (now == last) return;
    last = now;
    WriteState(o.stateFile, Snapshot(*window));
  });
  // A state that comes and goes between two ticks is not written.
  probe.start(20);
  const int code = app.exec();
  // The window has no parent to delete it, and it must go before app, server and output, which are
  // destroyed on return.
  delete window;
  return code;
}

}  // namespace chatwindowtest
