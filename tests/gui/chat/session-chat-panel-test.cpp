// The session chat panel: file cards moved by the core's file messages for their key, the
// entry limit, Clear, and what the editor sends.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "gui/chat/chat-send-zone.h"
#include "gui/chat/session-chat-file-message.h"
#include "gui/chat/session-chat-panel.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/form-controls.h"
#include "support/color-schemes.h"
#include "support/json.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;

const Json::Value kZoe =
    Parse(R"({"session_token":"t1","username":"Zoe","email":"zoe@example.com"})");

TEST(SessionChatPanelTest, FileNamesJoinNameAndExtensionWithOneDot) {
  // Each row is one way a dot could go wrong. "report" with "pdf" gains a dot and "report" with
  // ".pdf" does not get a second one. An empty extension adds no dot at all, a dot inside the name
  // is left alone, and an empty name still gives ".pdf".
  const struct {
    const char* name;
    const char* extension;
    const char* shown;
  } rows[] = {{"report", ".pdf", "report.pdf"},
              {"report", "pdf", "report.pdf"},
              {"report", "", "report"},
              {"archive.tar", "gz", "archive.tar.gz"},
              {"", "pdf", ".pdf"}};
  for (const auto& row : rows) {
    EXPECT_EQ(SessionChatPanel::FileDisplayName(row.name, row.extension), row.shown)
        << row.name << " + " << row.extension;
  }
}

// What a card shows: status line text (or "-" hidden), info line (or "-"), the shown buttons,
// and whether it is enabled.
std::string DescribeCard(const FileMessageBase* card) {
  // The tests that use this never show the panel, so isVisible would be false for every child.
  // isHidden still tells an explicitly hidden label from one that merely waits for its parent to
  // be shown.
  std::string out = card->StatusLabel()->isHidden() ? "-" : card->StatusLabel()->text().toStdString();
  out += "|" + (card->InfoLabel()->isHidden() ? std::string("-") : card->InfoLabel()->text().toStdString());
  out += "|";
  // The letters come out in this fixed order whatever the layout, so a card offering accept and
  // reject always reads "AR" and one with no button leaves the field empty, as in "-|-||off".
  const std::pair<const QPushButton*, const char*> buttons[] = {
      {card->OpenButton(), "O"},   {card->OpenFolderButton(), "F"}, {card->AcceptButton(), "A"},
      {card->RejectButton(), "R"}, {card->CancelButton(), "C"}};
  for (const auto& [button, letter] : buttons) {
    if (!button->isHidden()) out += letter;
  }
  // isEnabled also turns false when a parent is disabled, so "off" means the card itself is
  // disabled only while the panel around it is enabled.
  out += card->isEnabled() ? "|on" : "|off";
  return out;
}

// The upload "u" (2048 bytes) and the download "d" after each event; an event for another key,
// or for a key of the other kind, changes nothing.
TEST(SessionChatPanelTest, FileCardsFollowTheirKey) {
  ASSERT_NE(testsupport::App(), nullptr);
  SessionChatPanel panel;
  panel.AddValidateUploadFile(kZoe, "u", "/tmp/", "report", ".pdf", "application/pdf", 2048);
  panel.AddDownloadableFile(kZoe, "d", "/tmp/", "archive", ".tar.gz", "application/gzip", 10);
  SessionChatWidget* list = panel.MessageList();
  ASSERT_NE(list->Upload("u"), nullptr);
  ASSERT_NE(list->Download("d"), nullptr);
  EXPECT_EQ(list->Upload("u")->FileNameLabel()->text(), "report.pdf");
  // 2048 / 1024 is 2.00 KB, while the download's 10 bytes stay below 1024 and are shown as bytes.
  EXPECT_EQ(list->Upload("u")->FileSizeLabel()->text(), "2.00 KB");
  EXPECT_EQ(list->Download("d")->FileNameLabel()->text(), "archive.tar.gz");
  EXPECT_EQ(list->Download("d")->FileSizeLabel()->text(), "10.00 Bytes");

  const char* kWaiting = "Waiting for upload validation|-|AR|on";
  const char* kReady = "-|-|OF|on";
  // The rows run in order on one panel and each starts from the state the previous one left, so
  // they can't be reordered or run alone. "start" matches none of the branches below and checks
  // the cards as they were added.
  const struct {
    const char* event;
    const char* key;
    const char* status;
    qulonglong position;
    const char* upload;
    const char* download;
  } rows[] = {
      {"start", "", "", 0, kWaiting, kReady},
      {"write_error", "zz", "unknown_error", 0, kWaiting, kReady},
      {"write_error", "d", "unknown_error", 0, kWaiting, kReady},
      {"read_cancel", "d", "", 0, kWaiting, kReady},
      {"progress", "d", "", 5, kWaiting, kReady},
      {"progress", "u", "", 0, "0 Byte|-|C|on", kReady},
      {"progress", "u", "", 1024, "1.00 KB|-|C|on", kReady},
      {"progress", "u", "", 2048, "-|-||off", kReady},
      {"write_error", "u", "insufficient_disk_space", 0, "-|Insufficient disk space||off", kReady},
      {"write_error", "u", "", 0, "-|Unknown error||off", kReady},
      {"write_cancel", "u", "", 0, "-|Upload rejected.||off", kReady},
      {"read_error", "u", "file_not_found", 0, "-|Upload rejected.||off", kReady},
      {"read_error", "d", "file_not_found", 0, "-|Upload rejected.||off", "-|File not found||off"},
      {"read_error", "d", "disk", 0, "-|Upload rejected.||off", "-|Unknown error||off"},
      {"read_cancel", "d", "", 0, "-|Upload rejected.||off", "-|Unknown error||off"},
  };
  // For the upload of 2048 bytes, position 1024 shows "1.00 KB" with only Cancel left, and
  // position 2048 hides the status line and disables the card. Error events still change the info
  // line after that. An empty status or an unlisted one such as "disk" falls back to "Unknown
  // error".
  for (const auto& row : rows) {
    // The three progress rows for "u" share event and key, so the position is needed to tell them
    // apart in a failure.
    SCOPED_TRACE(std::string(row.event) + " " + row.key + " " + std::to_string(row.position));
    const std::string event = row.event;
    // Write events, progress included, belong to uploads and read events to downloads. That is why
    // a write_error for "d" and a read_error for "u" must leave both cards as they were.
    if (event == "write_error") panel.AddWriteFileError(row.key, row.status);
    if (event == "read_error") panel.AddReadFileError(row.key, row.status);
    if (event == "write_cancel") panel.AddWriteFileCancel(row.key);
    if (event == "read_cancel") panel.AddReadFileCancel(row.key);
    if (event == "progress") panel.AddWriteProcessValidate(row.key, row.position);
    EXPECT_EQ(DescribeCard(list->Upload("u")), row.upload);
    EXPECT_EQ(DescribeCard(list->Download("d")), row.download);
  }
  // Events for unknown keys such as "zz" must not have added an entry either.
  EXPECT_EQ(list->RowCount(), 2);
}

TEST(SessionChatPanelTest, AnUploadIsAcceptedOrRejectedByItsKeyAndOfferedOnce) {
  ASSERT_NE(testsupport::App(), nullptr);
  SessionChatPanel panel;
  testsupport::SignalRecorder recorder;
  // Recording starts before the first offer, so the exact list compared below also proves that
  // offering a file emits nothing by itself.
  recorder.RecordEverySignal(&panel);
  panel.AddValidateUploadFile(kZoe, "u", "/tmp/", "report", ".pdf", "application/pdf", 1);
  // A second offer under a key already listed is dropped whole: the row count stays at one and the
  // card keeps the first file's name.
  panel.AddValidateUploadFile(kZoe, "u", "/tmp/", "other", ".pdf", "application/pdf", 1);
  EXPECT_EQ(panel.MessageList()->RowCount(), 1);
  SessionChatFileMessage* card = panel.MessageList()->Upload("u");
  EXPECT_EQ(card->FileNameLabel()->text(), "report.pdf");
  // Reject emits the same CancelUploadFile signal as Cancel does, which is why that line opens the
  // recorded list.
  card->RejectButton()->click();
  // Rejecting changes nothing until the core answers.
  EXPECT_EQ(DescribeCard(card), "Waiting for upload validation|-|AR|on");
  // Accepting, unlike rejecting, changes the card at once: Accept and Reject give way to Cancel
  // while the status text stays.
  card->AcceptButton()->click();
  EXPECT_EQ(DescribeCard(card), "Waiting for upload validation|-|C|on");
  card->CancelButton()->click();
  // Cancel stays clickable until the core answers, so two clicks give two signals.
  card->CancelButton()->click();
  EXPECT_EQ(recorder.Lines(),
            (QStringList{R"(CancelUploadFile("u"))", R"(RequestUploadValidateFile("u"))",
                         R"(CancelUploadFile("u"))", R"(CancelUploadFile("u"))"}));
  EXPECT_EQ(DescribeCard(card), "Waiting for upload validation|-|C|on");
}

TEST(SessionChatPanelTest, ADisabledPanelDropsEveryCall) {
  ASSERT_NE(testsupport::App(), nullptr);
  QWidget holder;
  auto* panel = new SessionChatPanel(&holder);
  // Only the parent is disabled. The panel inherits that state from Qt, so its guard has to look
  // at the effective state and not at a flag of its own.
  holder.setEnabled(false);
  panel->AddChatMessage(kZoe, Parse(R"({"data":"hello"})"));
  panel->AddValidateUploadFile(kZoe, "u", "/tmp/", "report", ".pdf", "application/pdf", 1);
  panel->AddDownloadableFile(kZoe, "d", "/tmp/", "notes", ".txt", "text/plain", 1);
  EXPECT_EQ(panel->MessageList()->RowCount(), 0);
  holder.setEnabled(true);
  // The same key is accepted once the parent is enabled again, so the dropped offer above left
  // nothing behind that would count as a duplicate.
  panel->AddValidateUploadFile(kZoe, "u", "/tmp/", "report", ".pdf", "application/pdf", 4);
  holder.setEnabled(false);
  // Position 2 of 4 would replace the waiting text with a byte count if the call got through.
  panel->AddWriteProcessValidate("u", 2);
  // Only the start of the text is compared, because the disabled parent makes the description end
  // in "off" whatever the card itself is.
  EXPECT_EQ(DescribeCard(panel->MessageList()->Upload("u")).substr(0, 7), "Waiting");
}

TEST(SessionChatPanelTest, TheOldestEntryGoesAtTheFiveHundredAndFirstWithItsCard) {
  ASSERT_NE(testsupport::App(), nullptr);
  SessionChatPanel panel;
  SessionChatWidget* list = panel.MessageList();
  panel.AddValidateUploadFile(kZoe, "u", "/tmp/", "first", ".txt", "text/plain", 8);
  // The upload plus 499 messages make exactly 500 entries, the last count at which nothing is
  // trimmed. The upload went in first, so it is the oldest and the next one to go.
  for (int i = 0; i < 499; ++i) panel.AddChatMessage(kZoe, Parse(R"({"data":"x"})"));
  EXPECT_EQ(list->RowCount(), 500);
  ASSERT_NE(list->Upload("u"), nullptr);
  panel.AddChatMessage(kZoe, Parse(R"({"data":"the 501st"})"));
  // The count is already back at 500 before any deletion has been processed, so it doesn't wait
  // for the trimmed widgets to be destroyed.
  EXPECT_EQ(list->RowCount(), 500);
  // The trimmed row goes with the next turn of the event loop, and its card with it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The deferred deletions are delivered by hand above, because the test runs no event loop that
  // would do it. After that the key must give null and not a pointer to the deleted card.
  EXPECT_EQ(list->Upload("u"), nullptr);
  panel.AddWriteProcessValidate("u", 4);  // reaches nothing
  EXPECT_EQ(list->RowCount(), 500);
}

TEST(SessionChatPanelTest, TheCliNoteFollowsOnlyTheExactSource) {
  ASSERT_NE(testsupport::App(), nullptr);
  // The comparison is exact in case and spacing. The number 7 checks that a source which isn't a
  // string is passed over, and the empty object that a message without data or source is accepted.
  const struct {
    const char* message;
    bool note;
  } rows[] = {{R"({"data":"a","source":"cli"})", true},
              {R"({"data":"a","source":"CLI"})", false},
              {R"({"data":"a","source":"cli "})", false},
              {R"({"data":"a","source":7})", false},
              {R"({})", false}};
  for (const auto& row : rows) {
    // Each row gets a new panel, otherwise the note from the first row would be found in all the
    // later ones.
    SessionChatPanel panel;
    panel.AddChatMessage(kZoe, Parse(row.message));
    bool found = false;
    for (QLabel* label : panel.MessageList()->findChildren<QLabel*>()) {
      found |= label->text() == "Sent from the command-line tool";
    }
    EXPECT_EQ(found, row.note) << row.message;
  }
}

TEST(SessionChatPanelTest, TheInnerCardIsCappedAtHalfItsParent) {
  ASSERT_NE(testsupport::App(), nullptr);
  QWidget parent;
  parent.resize(300, 200);
  auto* card = new SessionChatFileMessage(&parent);
  card->SetRecord("k", "/tmp/", "n", ".txt", "text/plain", 3);
  card->ApplyFileMessage("downloadable_file");
  // Half of the parent's 300 pixels is 150. The content's own minimum hint wins when it is wider,
  // so a hint of 170 would give a cap of 170, and the check holds with any font.
  EXPECT_EQ(card->Content()->maximumWidth(),
            std::max(150, card->Content()->minimumSizeHint().width()));
}

TEST(SessionChatPanelTest, ClearEmptiesTheListAndTheTypedText) {
  ASSERT_NE(testsupport::App(), nullptr);
  SessionChatPanel panel;
  panel.AddChatMessage(kZoe, Parse(R"({"data":"hello"})"));
  panel.AddValidateUploadFile(kZoe, "u", "/tmp/", "report", ".pdf", "application/pdf", 1);
  auto* editor = panel.SendZone()->findChild<TextEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setPlainText("half a sentence");
  EXPECT_EQ(panel.MessageList()->RowCount(), 2);

  panel.Clear();
  EXPECT_EQ(panel.MessageList()->RowCount(), 0);
  // No events are processed after Clear, so the key must be forgotten at once and not when a
  // deferred deletion runs.
  EXPECT_EQ(panel.MessageList()->Upload("u"), nullptr);
  EXPECT_TRUE(editor->toPlainText().isEmpty());
  // The privacy notice stays; later events for the old key find nothing.
  ASSERT_NE(panel.MessageList()->InfoLabel(), nullptr);
  EXPECT_TRUE(panel.MessageList()->InfoLabel()->text().startsWith("We respect your privacy."));
  panel.AddWriteFileError("u", "unknown_error");
  EXPECT_EQ(panel.MessageList()->RowCount(), 0);
}

TEST(SessionChatPanelTest, CallsAfterTheListIsGoneDoNothing) {
  ASSERT_NE(testsupport::App(), nullptr);
  SessionChatPanel panel;
  // The list is destroyed behind the panel's back. The panel must notice and return null, since
  // each call below would otherwise reach a dangling pointer.
  delete panel.MessageList();
  ASSERT_EQ(panel.MessageList(), nullptr);
  panel.AddChatMessage(kZoe, Parse(R"({"data":"hello"})"));
  panel.AddValidateUploadFile(kZoe, "u", "/tmp/", "report", "pdf", "application/pdf", 1);
  panel.AddDownloadableFile(kZoe, "d", "/tmp/", "notes", "txt", "text/plain", 1);
  panel.AddWriteFileError("u", "unknown_error");
  panel.AddReadFileError("d", "file_not_found");
  panel.AddWriteProcessValidate("u", 1);
  panel.AddReadFileCancel("d");
  panel.AddWriteFileCancel("u");
  // Clear also has to cope without a list, although it has the editor to empty as well.
  panel.Clear();
  EXPECT_EQ(panel.MessageList(), nullptr);
}

TEST(SessionChatPanelTest, OneHeaderPerRunOfOneSenderAndNamesAsPlainText) {
  ASSERT_NE(testsupport::App(), nullptr);
  SessionChatPanel panel;
  const Json::Value html = Parse(R"({"session_token":"t2","username":"<b>Bo</b>"})");
  // Zoe, Zoe, Bo, Zoe are four messages in three runs, so three headers are expected: the second
  // message shares the first one's header, and Zoe gets a new one after Bo.
  for (const Json::Value* user : {&kZoe, &kZoe, &html, &kZoe}) {
    panel.AddChatMessage(*user, Parse(R"({"data":"hi"})"));
  }
  QStringList names;
  for (QLabel* label : panel.MessageList()->findChildren<QLabel*>()) {
    if (label->text() == "Zoe" || label->text() == "<b>Bo</b>") {
      names.append(label->text());
      // A QLabel guesses the format by default and would render this name as bold text, so plain
      // text has to be set explicitly.
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
  }
  EXPECT_EQ(names, (QStringList{"Zoe", "<b>Bo</b>", "Zoe"}));
}

TEST(SessionChatPanelTest, TheEditorsMessageLeavesAsJson) {
  ASSERT_NE(testsupport::App(), nullptr);
  SessionChatPanel panel;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&panel);
  // The signal is emitted directly, so this covers the panel's conversion to JSON and not the
  // editor's key handling.
  emit panel.SendZone()->SendMessageSignal(QString::fromUtf8("h\u00e9llo"), true);
  ASSERT_EQ(recorder.Signals().size(), 1);
  // The compiler resolves the escape in the emitted text, while in this raw string it reaches the
  // JSON parser untouched. Both end as the same character, so the text must survive the conversion
  // from QString.
  EXPECT_EQ(recorder.Signals()[0].arguments[0].value<Json::Value>(),
            Parse(R"({"data":"h\u00e9llo","code_block":true})"));
  // Nothing is shown until the core sends the message back.
  EXPECT_EQ(panel.MessageList()->RowCount(), 0);
}

TEST(SessionChatPanelScreenshots, LightAndDark) {
  ASSERT_NE(testsupport::App(), nullptr);
  SessionChatPanel panel;
  panel.resize(360, 520);
  panel.AddChatMessage(kZoe, Parse(R"({"data":"Here is the report"})"));
  panel.AddValidateUploadFile(kZoe, "u", "/tmp/", "report", ".pdf", "application/pdf", 20480);
  panel.AddDownloadableFile(Parse(R"({"session_token":"0","username":"Me"})"), "d", "/tmp/",
                            "notes", ".txt", "text/plain", 10);
  panel.AddValidateUploadFile(kZoe, "p", "/tmp/", "slides", ".odp", "", 4 << 20);
  // 3 << 20 of 4 << 20 bytes puts this card in the middle of its transfer, next to one that waits
  // and one that failed.
  panel.AddWriteProcessValidate("p", 3 << 20);
  panel.AddValidateUploadFile(kZoe, "e", "/tmp/", "video", ".mkv", "", 9 << 20);
  panel.AddWriteFileError("e", "insufficient_disk_space");
  panel.resize(360, 900);
  // The window has to be exposed before it is rendered.
  ASSERT_TRUE(testsupport::WaitExposed(&panel));
  for (const auto& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    testsupport::SaveRendered(&panel, std::string("session-chat-panel-") + scheme.name);
  }
  // The scheme outlives the panel, so it is put back for whatever test runs next in this process.
  testsupport::SetScheme(1);
}

}  // namespace
