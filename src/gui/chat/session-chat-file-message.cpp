/*
 * Shows a file card that does no file transfer of its own: it emits signals with the card's key
 * and waits for messages to move it on. SetRecord comes first, because the signals carry its key
 * and the Open buttons use its folder and name. ApplyFileMessage turns a message type into a
 * state; ShowState then sets the widgets and BindStateActions the clicks. Accept is the one button
 * that changes the state by itself; Reject and Cancel only emit, and the card stays as it is until
 * a message arrives.
 */
#include "gui/chat/session-chat-file-message.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>

#include "gui/chat/file-transfer.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"

SessionChatFileMessage::SessionChatFileMessage(QWidget* parent) : FileMessageBase(parent) {}

SessionChatFileMessage::~SessionChatFileMessage() = default;

// The folder must end with a slash, as OpenFile joins folder, name and extension without adding
// one.
void SessionChatFileMessage::SetRecord(const QString& key_, const QString& folder,
                                       const QString& name, const QString& extension,
                                       const QString& mime, quint64 size) {
  key = key_;
  folder_ = folder;
  file_name = name;
  file_extension = extension;
  file_type_mime = mime;
  file_size = size;
}

// The state is chosen from position and size too, so both must be up to date before the call.
void SessionChatFileMessage::ApplyFileMessage(const QString& type) {
  EnterState(file_transfer::MainWindowState(type, file_position, file_size));
}

// Each row sets all seven widgets, so the result does not depend on the state before. A state
// without a row leaves the widgets alone, but the width rule still runs.
void SessionChatFileMessage::ShowState(const QString& state) {
  struct Row {
    const char* state;
    bool status, open, openFolder, accept, reject, cancel, info;
  };
  static constexpr Row kRows[] = {
      {"upload_validate", true, false, false, true, true, false, false},
      {"upload_request_validate", true, false, false, false, false, true, false},
      {"upload_begin_validate", true, false, false, false, false, true, false},
      {"upload_process_validate", true, false, false, false, false, true, false},
      {"upload_end_validate", false, false, false, false, false, false, false},
      {"download_end", false, true, true, false, false, false, false},
      {"upload_cancel", false, false, false, false, false, false, true},
      {"upload_error", false, false, false, false, false, false, true},
      {"download_error", false, false, false, false, false, false, true},
  };
  for (const Row& row : kRows) {
    if (state != QLatin1String(row.state)) continue;
    statusLabel->setVisible(row.status);
    openButton->setVisible(row.open);
    openFolderButton->setVisible(row.openFolder);
    acceptButton->setVisible(row.accept);
    rejectButton->setVisible(row.reject);
    cancelButton->setVisible(row.cancel);
    infoLabel->setVisible(row.info);
    if (state == QLatin1String("upload_validate") ||
        state == QLatin1String("upload_request_validate")) {
      SetStatusText(tr("Waiting for upload validation"));
    } else if (state == QLatin1String("upload_begin_validate")) {
      SetProgress(0);
    } else if (state == QLatin1String("upload_process_validate")) {
      SetProgress(file_position);
    } else {
      // Also reached by "download_end" and "upload_end_validate", not just by the cancel and error
      // states.
      ShowFailure(state);
    }
    // "download_end" stays enabled, since its Open buttons must take clicks. Nothing in this class
    // enables a card again.
    if (state == QLatin1String("upload_end_validate") || state == QLatin1String("upload_cancel") ||
        state == QLatin1String("upload_error") || state == QLatin1String("download_error")) {
      setEnabled(false);
    }
    break;
  }
  // Showing or hiding buttons can change the content's minimum width, which the limit depends on.
  ApplyWidthRule();
}

void SessionChatFileMessage::BindStateActions(const QString& state) {
  // The key is read at the click, not when the button is bound.
  auto emitCancel = [this] { emit CancelUploadFileSignal(key); };
  if (state == QLatin1String("upload_validate")) {
    acceptButton->disconnect();
    rejectButton->disconnect();
    connect(acceptButton, &QPushButton::clicked, this, [this] {
      // The card moves on at once, without waiting for an answer; entering this state emits the
      // validation request.
      ShowState(QStringLiteral("upload_request_validate"));
      BindStateActions(QStringLiteral("upload_request_validate"));
    });
    connect(rejectButton, &QPushButton::clicked, this, emitCancel);
  } else if (state == QLatin1String("upload_request_validate")) {
    cancelButton->disconnect();
    connect(cancelButton, &QPushButton::clicked, this, emitCancel);
    emit RequestUploadValidateFileSignal(key);
  } else if (state == QLatin1String("upload_begin_validate") ||
             state == QLatin1String("upload_process_validate")) {
    // Progress messages can enter this state many times. Without the disconnect, three updates
    // would make one click emit three cancels.
    cancelButton->disconnect();
    connect(cancelButton, &QPushButton::clicked, this, emitCancel);
  } else if (state == QLatin1String("download_end")) {
    openButton->disconnect();
    openFolderButton->disconnect();
    connect(openButton, &QPushButton::clicked, this, &SessionChatFileMessage::OpenFile);
    connect(openFolderButton, &QPushButton::clicked, this, &SessionChatFileMessage::OpenFolder);
  } else if (state == QLatin1String("upload_error") ||
             state == QLatin1String("download_error")) {
    cancelButton->disconnect();
  }
}

void SessionChatFileMessage::OpenFile() {
  // If the file cannot be opened, the user gets its folder instead.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder_ + file_name + file_extension))) {
    OpenFolder();
  }
}

void SessionChatFileMessage::OpenFolder() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder_));
}

void SessionChatFileMessage::resizeEvent(QResizeEvent* event) {
  FileMessageBase::resizeEvent(event);
  ApplyWidthRule();
}

// Limits the content to half the parent's width, but never below what it needs: a parent of 600
// gives 300, or 340 if the content's minimum is 340. Without a parent there is nothing to measure,
// so no limit is set.
void SessionChatFileMessage::ApplyWidthRule() {
  if (!parentWidget()) return;
  content->setMaximumWidth(
      std::max(parentWidget()->width() / 2, content->minimumSizeHint().width()));
}
