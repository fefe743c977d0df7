// Screenshots of the private chat window, light and dark, from the test's own X server: an
// empty conversation with the privacy notice, and a conversation with a code block, a link,
// and own messages delivered, waiting for the contact and not sent.

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include "chat-list-test-support.h"
#include "gui/chat/contact-chat-scroll-area.h"
#include "gui/chat/contact-chat-widget.h"
#include "gui/app/presence-state.h"
#include "gui/toolkit/color-manager.h"
#include "support/private-display.h"
#include "support/process-events.h"

namespace chatlisttest {
namespace {

using testsupport::ProcessEventsUntil;

// Adds the sender's display name to the record that Record builds; the time is in epoch seconds.
Json::Value Message(const char* id, const char* text, const char* email, const char* name,
                    long long at, bool code = false) {
  Json::Value record = Record(id, text, email, at, code);
  record["username"] = name;
  return record;
}

QImage Shot(QWidget* window) {
  // Two rounds of events: layout, then the paint that follows it.
  ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(0));
  QCoreApplication::processEvents();
  // This copies the pixels on the screen, so the window must already be exposed and painted.
  return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
}

TEST(ContactChatGallery, PrivacyNoticeCodePendingStatesLightAndDark) {
  testsupport::PrivateDisplay display;
  // The display comes before App(), since a QApplication picks its display when it is constructed.
  testsupport::StartOwnDisplay(display);
  // A skip or fatal failure inside a helper returns only from that helper, so the test has to stop
  // itself here.
  if (IsSkipped() || HasFatalFailure()) return;
  App();
  Json::Value user(Json::objectValue);
  user["email"] = "me@example.com";
  user["username"] = "Maya Lin";
  user["uid"] = "uid-me";
  PresenceState::Instance()->InConnectionStatus("user_data", user);

  for (const auto& [scheme, name] : {std::pair{ColorManager::kLight, "light"},
                                     std::pair{ColorManager::kDark, "dark"}}) {
    // The scheme is set before the windows are built, so each pair is created under the scheme it
    // is pictured in.
    ColorManager::Instance()->SetScheme(scheme);
    ContactChatWidget empty(PresenceState::Instance());
    empty.SetContactEmail("ann@example.com");
    empty.SetContactName("Ann Weber");
    empty.SetUserStatus("Available");
    empty.resize(480, 560);
    empty.MessageList()->ShowPrivacyNotice();
    empty.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(&empty); }));
    const QImage privacy = Shot(&empty);
    EXPECT_FALSE(privacy.isNull());
    SaveScreenshot(privacy, std::string("chat-window-privacy-") + name);
    // Takes the first window off the screen so that it does not overlap the conversation when that
    // is grabbed.
    empty.hide();

    ContactChatWidget chat(PresenceState::Instance());
    chat.SetContactEmail("ann@example.com");
    chat.SetContactName("Ann Weber");
    chat.SetUserStatus("Busy");
    chat.resize(480, 640);
    ContactChatScrollArea* list = chat.MessageList();
    // Ten minutes back: the last message, at + 150, is still 450 s in the past, and all of them
    // lie within one hour.
    const long long at = QDateTime::currentSecsSinceEpoch() - 600;
    list->AddMessage(Message("r1", "Could you send me the **retry** logic? The notes are at https://example.com/notes",
                             "ann@example.com", "Ann Weber", at), false, -1);
    // The angle brackets would vanish from the picture if the code were taken as markup.
    list->AddMessage(Message("r2", "if (queue.empty()) {\n  return;  // <nothing> to send\n}", "ann@example.com",
                             "Ann Weber", at + 30, true), false, -1);
    // The flag true makes this an own message, and -1 appends the row.
    list->AddMessage(Message("s1", "Here it is, delivered.", "me@example.com", "Maya Lin", at + 90), true, -1);
    list->AddPendingMessage(Message("s2", "This one was repeated and is not acknowledged yet.", "me@example.com",
                                    "Maya Lin", at + 120));
    // Marks every message pending at this moment, which is s2 alone. It has to run before s3 is
    // added, or s3 would read as not sent too.
    list->MarkPendingNotSent();
    list->AddPendingMessage(Message("s3", "And this one waits for Ann.", "me@example.com", "Maya Lin", at + 150));
    // Set on this one bubble, because the list's MarkPendingWaitingOnline would also change s2,
    // which is still pending.
    list->Message("s3")->ShowWaitingForContact();
    chat.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(&chat); }));
    list->ScrollToBottom();
    const QImage conversation = Shot(&chat);
    SaveScreenshot(conversation, std::string("chat-window-conversation-") + name);
    // The window's background is the scheme's surface.
    EXPECT_EQ(conversation.pixelColor(2, conversation.height() / 2).name(),
              ColorManager::Instance()->Color(PaletteColor::Surface));
  }
  // The color manager is shared by the whole process, so later tests get the light scheme back.
  ColorManager::Instance()->SetScheme(ColorManager::kLight);
}

}  // namespace
}  // namespace chatlisttest
