/*
 * Hosts a contact list in a child process and publishes what it and its chat window show as a JSON
 * file that the test polls. The child wires the list between the pipe server and the output
 * controller, then hands control to Qt's event loop. There a timer looks up the contact's row,
 * opens the conversation from it once, and turns the widgets into a snapshot that is written out
 * when it differs from the last one.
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
#include "gui/app/presence-state.h"
#include "gui/shell/ui-output-controller.h"
#include "gui/chat/chat-send-zone.h"
#include "gui/chat/contact-chat-message.h"
#include "gui/chat/contact-chat-scroll-area.h"
#include "gui/chat/contact-chat-widget.h"
#include "gui/contact-list/contact-list-item-widget.h"
#include "gui/contact-list/contact-list-widget.h"
#include "gui/main/onboarding.h"
#include "gui/toolkit/push-button.h"
#include "support/child-process.h"

namespace chatwindowtest {

// The child reads these back by position, so a new option needs the same place in both lists and a
// new count in the child's size check.
std::vector<std::string> HostArguments(const HostOptions& o) {
  return {o.ownEmail,     o.ownName,     o.ownUid,   o.contactEmail,           o.contactName,
          o.contactUid,   o.presence,    std::to_string(o.retryMs), o.stateFile};
}

// The smaller uid goes first, so both sides get the same key: "u1" with "u2" gives "u1u2" in
// either order.
std::string ConversationKey(const std::string& a, const std::string& b) {
  return a < b ? a + b : b + a;
}

namespace {

// A missing or non-string member reads as empty text, so a queued notice without a message still
// gives "chat_contact_window_close:".
std::string Text(const Json::Value& object, const char* name) {
  return object.isObject() && object[name].isString() ? object[name].asString() : std::string();
}

// Gives x, y, width and height in screen coordinates, which the test passes on to the pointer.
Json::Value Rect(const QWidget* widget) {
  const QRect area(widget->mapToGlobal(QPoint(0, 0)), widget->size());
  Json::Value rect(Json::arrayValue);
  for (int value : {area.x(), area.y(), area.width(), area.height()}) rect.append(value);
  return rect;
}

// What the chat window and the contact's row show, as the test reads them.
Json::Value Snapshot(ContactChatWidget* chat, ContactListItemWidget* row) {
  Json::Value state(Json::objectValue);
  state["row"] = row ? Rect(row) : Json::Value();
  // A hidden button gives null, whose size is 0; the test waits for size 4 before it clicks.
  state["chat_button"] = row && row->ChatButton()->isVisible() ? Rect(row->ChatButton()) : Json::Value();
  state["visible"] = false;
  // Until the chat window exists, the keys below are absent and the test reads them as null.
  if (!chat) return state;
  ContactChatWidget& window = *chat;
  state["connection"] = window.ConnectionStatus().toStdString();
  state["online"] = window.ContactOnline();
  state["retry_timer"] = window.RetryTimerActive();
  state["visible"] = window.isVisible();
  state["window"] = static_cast<Json::UInt64>(window.winId());
  state["editor_enabled"] = window.Editor()->isEnabled();
  // Active: the window manager has mapped the window and been asked to activate it before.
  state["active"] = window.isActiveWindow();
  state["queue"] = Json::Value(Json::arrayValue);
  for (const Json::Value& record : window.OutgoingQueue()) {
    state["queue"].append(Text(record, "type") + ":" + Text(record, "message"));
  }
  ContactChatScrollArea* list = window.MessageList();
  state["rows"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < list->MessageColumn()->count(); ++i) {
    QWidget* row = list->RowWidget(i);
    if (!row) continue;
    // Labels stand in brackets, so a notice can't be mistaken for a message with the same text.
    if (auto* label = qobject_cast<QLabel*>(row)) {
      state["rows"].append("[" + label->text().toStdString() + "]");
      continue;
    }
    const QString id = row->property("id").toString();
    ContactChatMessage* bubble = list->Message(id);
    // A row without a message bubble is listed by its id.
    std::string line = bubble ? bubble->Message().toStdString() : id.toStdString();
    if (bubble && !bubble->StatusText().isEmpty()) line += " | " + bubble->StatusText().toStdString();
    state["rows"].append(line);
  }
  state["scroll_bar"] = list->verticalScrollBar()->isVisible();
  return state;
}

// The rename replaces the old state in one step, so a reader doesn't meet a half-written file. The
// inner block closes the stream first, which flushes the text before the file takes its final
// name.
void WriteState(const std::string& path, const std::string& state) {
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << state;
  }
  std::filesystem::rename(temporary, path);
}

}  // namespace

VELNOR_CHILD(chat_window_host) {
  if (args.size() != 9) return 2;
  HostOptions o{args[0], args[1], args[2], args[3], args[4], args[5], args[6], std::stoi(args[7]),
                args[8]};
  // QApplication keeps references to argc and argv, so both must outlive it.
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
  // The rows' one-time tips would stand over the chat button a test clicks.
  Onboarding::MarkSeen("contact_call");
  Onboarding::MarkSeen("contact_chat");

  // The list between the pipes, as the main window and its contacts tab connect it.
  ContactListWidget list;
  // Both outgoing signals end in the same slot; qOverload picks the JSON form of the second.
  QObject::connect(&list, &ContactListWidget::OutContactMessageSignal, &output,
                   &UiOutputController::ContactMessage);
  QObject::connect(&list, qOverload<const Json::Value&>(&ContactListWidget::OutInviteContactSignal),
                   &output, &UiOutputController::ContactMessage);
  QObject::connect(&server, &ApplicationIPCServer::MessageContactSignal, &list,
                   &ContactListWidget::InMessageContact);
  QObject::connect(&server, &ApplicationIPCServer::MessageChatContactSignal, &list,
                   &ContactListWidget::InMessageContactFromConductor);
  // Listening starts after the connections are made, so no incoming message finds the list
  // unconnected.
  server.StartListening(false);
  list.setWindowTitle("Contacts");
  list.resize(ContactListWidget::kRowWidth, 3 * ContactListWidget::kRowHeight);
  list.move(0, 0);
  list.show();
  list.SetVisibleRange(0, list.height());
  list.Init();

  const QString key = QString::fromStdString(ConversationKey(o.contactUid, o.ownUid));
  const QString contact = QString::fromStdString(o.contactEmail);
  bool opened = false;
  std::string last;
  // Declared after everything its handler captures, the timer is destroyed first and can't fire
  // into dead objects.
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    ContactListItemWidget* row = nullptr;
    for (int r = 0; r < ContactListWidget::kRowCount; ++r) {
      ContactListItemWidget* each = list.Row(r);
      if (each && !each->isHidden() && each->Email() == contact) row = each;
    }
    // Once the contact is listed, the user opens the conversation from its row.
    if (!opened && row) {
      opened = true;
      row->ChatButton()->click();
    }
    const std::string now = WriteCompactJson(Snapshot(list.ChatWindow(key), row));
    // An unchanged snapshot leaves the file alone, though the timer fires every 20 ms.
    if (now == last) return;
    last = now;
    WriteState(o.stateFile, now);
  });
  probe.start(20);
  return app.exec();
}

}  // namespace chatwindowtest
