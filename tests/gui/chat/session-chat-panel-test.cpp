// The session chat panel: file entries moved by the core's file messages for their key, the
// name shown for a file, Clear, and what the editor sends.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "gui/chat/chat-send-zone.h"
#include "gui/chat/session-chat-panel.h"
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

// The upload "u" and the download "d" after each event; an event for another key, or for a key
// of the other kind, changes nothing.
TEST(SessionChatPanelTest, FileEntriesFollowTheirKey) {
  ASSERT_NE(testsupport::App(), nullptr);
  SessionChatPanel panel;
  panel.AddValidateUploadFile(kZoe, "u", "/tmp/", "report", ".pdf", "application/pdf", 2048);
  panel.AddDownloadableFile(kZoe, "d", "/tmp/", "notes", "txt", "text/plain", 10);
  SessionChatWidget* list = panel.MessageList();
  ASSERT_NE(list->Upload("u"), nullptr);
  ASSERT_NE(list->Download("d"), nullptr);
  EXPECT_EQ(list->Upload("u")->NameText(), "File: report.pdf (2.00 KiB)");
  EXPECT_EQ(list->Download("d")->NameText(), "File: notes.txt (10 bytes)");

  const struct {
    const char* event;
    const char* key;
    const char* status;
    qulonglong position;
    const char* upload;  // state, status, shown text
    const char* download;
  } rows[] = {
      {"start", "", "", 0, "validate_upload||Waiting for upload validation",
       "downloadable_file||Received"},
      {"write_error", "zz", "unknown_error", 0, "validate_upload||Waiting for upload validation",
       "downloadable_file||Received"},
      {"write_error", "d", "unknown_error", 0, "validate_upload||Waiting for upload validation",
       "downloadable_file||Received"},
      {"read_cancel", "d", "", 0, "validate_upload||Waiting for upload validation",
       "downloadable_file||Received"},
      {"progress", "u", "", 1024, "write_process_validate||1.00 KiB of 2.00 KiB",
       "downloadable_file||Received"},
      {"progress", "u", "", 2048, "write_process_validate||Sent", "downloadable_file||Received"},
      {"write_error", "u", "insufficient_disk_space", 0,
       "write_file_error|insufficient_disk_space|Insufficient disk space",
       "downloadable_file||Received"},
      {"write_error", "u", "", 0, "write_file_error||Unknown error", "downloadable_file||Received"},
      {"write_cancel", "u", "", 0, "write_file_cancel||Upload rejected.",
       "downloadable_file||Received"},
      {"read_error", "u", "file_not_found", 0, "write_file_cancel||Upload rejected.",
       "downloadable_file||Received"},
      {"read_error", "d", "file_not_found", 0, "write_file_cancel||Upload rejected.",
       "read_file_error|file_not_found|File not found"},
      {"read_error", "d", "disk", 0, "write_file_cancel||Upload rejected.",
       "read_file_error|disk|Unknown error"},
      {"read_cancel", "d", "", 0, "write_file_cancel||Upload rejected.",
       "read_file_cancel|disk|Cancelled"},
  };
  const auto describe = [](const SessionChatFileEntry* entry) {
    return (entry->State() + "|" + entry->Status() + "|" + entry->StateText()).toStdString();
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.event) + " " + row.key);
    const std::string event = row.event;
    if (event == "write_error") panel.AddWriteFileError(row.key, row.status);
    if (event == "read_error") panel.AddReadFileError(row.key, row.status);
    if (event == "write_cancel") panel.AddWriteFileCancel(row.key);
    if (event == "read_cancel") panel.AddReadFileCancel(row.key);
    if (event == "progress") panel.AddWriteProcessValidate(row.key, row.position);
    EXPECT_EQ(describe(list->Upload("u")), row.upload);
    EXPECT_EQ(describe(list->Download("d")), row.download);
  }
  EXPECT_EQ(list->RowCount(), 2);
}

TEST(SessionChatPanelTest, AnUploadIsAcceptedOrRejectedByItsKeyAndOfferedOnce) {
  ASSERT_NE(testsupport::App(), nullptr);
  SessionChatPanel panel;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&panel);
  panel.AddValidateUploadFile(kZoe, "u", "/tmp/", "report", "pdf", "application/pdf", 1);
  panel.AddValidateUploadFile(kZoe, "u", "/tmp/", "other", "pdf", "application/pdf", 1);
  EXPECT_EQ(panel.MessageList()->RowCount(), 1);
  SessionChatFileEntry* entry = panel.MessageList()->Upload("u");
  EXPECT_EQ(entry->NameText(), "File: report.pdf (1 bytes)");
  entry->RejectButton()->click();
  entry->AcceptButton()->click();
  EXPECT_EQ(recorder.Lines(),
            (QStringList{R"(CancelUploadFile("u"))", R"(RequestUploadValidateFile("u"))"}));
  EXPECT_TRUE(entry->AcceptButton()->isHidden());
  EXPECT_TRUE(entry->RejectButton()->isHidden());
}

TEST(SessionChatPanelTest, ClearEmptiesTheListAndTheTypedText) {
  ASSERT_NE(testsupport::App(), nullptr);
  SessionChatPanel panel;
  panel.AddChatMessage(kZoe, Parse(R"({"data":"hello"})"));
  panel.AddValidateUploadFile(kZoe, "u", "/tmp/", "report", "pdf", "application/pdf", 1);
  auto* editor = panel.SendZone()->findChild<TextEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setPlainText("half a sentence");
  EXPECT_EQ(panel.MessageList()->RowCount(), 2);

  panel.Clear();
  EXPECT_EQ(panel.MessageList()->RowCount(), 0);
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
  panel.Clear();
  EXPECT_EQ(panel.MessageList(), nullptr);
}

TEST(SessionChatPanelTest, OneHeaderPerRunOfOneSenderAndNamesAsPlainText) {
  ASSERT_NE(testsupport::App(), nullptr);
  SessionChatPanel panel;
  const Json::Value html = Parse(R"({"session_token":"t2","username":"<b>Bo</b>"})");
  for (const Json::Value* user : {&kZoe, &kZoe, &html, &kZoe}) {
    panel.AddChatMessage(*user, Parse(R"({"data":"hi"})"));
  }
  QStringList names;
  for (QLabel* label : panel.MessageList()->findChildren<QLabel*>()) {
    if (label->text() == "Zoe" || label->text() == "<b>Bo</b>") {
      names.append(label->text());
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
  emit panel.SendZone()->SendMessageSignal(QString::fromUtf8("h\u00e9llo"), true);
  ASSERT_EQ(recorder.Signals().size(), 1);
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
  panel.AddValidateUploadFile(kZoe, "u", "/tmp/", "report", "pdf", "application/pdf", 20480);
  panel.AddDownloadableFile(Parse(R"({"session_token":"0","username":"Me"})"), "d", "/tmp/",
                            "notes", ".txt", "text/plain", 10);
  ASSERT_TRUE(testsupport::WaitExposed(&panel));
  for (const auto& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    testsupport::SaveRendered(&panel, std::string("session-chat-panel-") + scheme.name);
  }
  testsupport::SetScheme(1);
}

}  // namespace
