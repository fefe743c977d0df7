/*
 * Runs a file card as a state machine: a state's name selects the visible widgets in ShowState,
 * and the button actions and outgoing commands in BindStateActions. Messages from the list come in
 * through ApplyFileMessage, while clicks go straight to the next state. The card also owns the
 * file: the list calls OpenFile, then ReadChunk or WriteChunk, then CloseFile. file_position is
 * shared by both sides, as the place in the file and as the progress shown. cancel_ stops block
 * requests and writes, and created_ tells a first opening from a restart.
 */
#include "gui/chat/nc-file-message.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/chat/file-transfer.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"

namespace {

bool IsOneOf(const QString& state, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(),
                     [&state](const char* name) { return state == QLatin1String(name); });
}

}  // namespace

NCFileMessage::NCFileMessage(const Json::Value&, const Json::Value& record, QWidget* parent)
    : FileMessageBase(parent), downloadButton_(new PushButton(tr("Download"), PushButton::Neutral)) {
  const file_transfer::FileRecord r = file_transfer::FileRecord::FromJson(record);
  session_token_ = r.session_token;
  key = r.key;
  file_name = r.file_name;
  file_path_ = r.file_path;
  file_extension = r.file_extension;
  file_type_mime = r.file_type_mime;
  file_status = r.file_status;
  file_size = r.file_size;
  file_position = r.file_position;
  cancel_ = r.cancel;
  buttonsLayout->addWidget(downloadButton_);
  // Hidden until a state shows it; in the table of ShowState only "download_init" does.
  downloadButton_->hide();
}

NCFileMessage::~NCFileMessage() = default;

// The state depends on position and size as well as the name, so a caller sets the position before
// this call.
void NCFileMessage::ApplyFileMessage(const QString& name) {
  EnterState(file_transfer::ViewerState(name, file_position, file_size));
}

// A state without a row changes nothing. "download_request" is one: after the click the Download
// button stays until "download_begin" hides it.
void NCFileMessage::ShowState(const QString& state) {
  // -1 unchanged, 0 hidden, 1 shown: progress, Open, Open folder, Download, Accept, Reject,
  // Cancel, error line.
  struct Row {
    const char* state;
    int widgets[8];
  };
  // -1 carries a widget over from the state before: "download_process" is all -1, so the progress
  // and Cancel that "download_begin" showed stay, and frequent blocks do not touch visibility.
  static constexpr Row kRows[] = {
      {"upload_validate", {1, 0, 0, 0, 1, 1, 0, 0}},
      {"download_init", {0, 0, 0, 1, 0, 0, 0, 0}},
      {"upload_request", {1, 0, 0, 0, 0, 0, 1, 0}},
      {"upload_request_validate", {1, 0, 0, 0, 0, 0, 1, 0}},
      {"upload_begin", {1, 0, 0, 0, 0, 0, 1, 0}},
      {"upload_begin_validate", {1, 0, 0, 0, 0, 0, 1, 0}},
      {"upload_process_validate", {1, 0, 0, 0, 0, 0, 1, 0}},
      {"upload_end_validate", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"download_begin", {1, -1, -1, 0, 0, 0, 1, 0}},
      {"upload_process", {1, -1, -1, -1, -1, -1, -1, -1}},
      {"download_process", {-1, -1, -1, -1, -1, -1, -1, -1}},
      {"upload_end", {0, -1, -1, 0, 0, 0, 0, 0}},
      {"download_end", {0, 1, 1, 0, 0, 0, 0, 0}},
      {"upload_cancel", {0, 0, 0, 0, 0, 0, 0, 1}},
      {"upload_error", {0, 0, 0, 0, 0, 0, 0, 1}},
      {"download_error", {0, 0, 0, 0, 0, 0, 0, 1}},
  };
  const Row* found = nullptr;
  for (const Row& row : kRows) {
    if (state == QLatin1String(row.state)) found = &row;
  }
  if (!found) return;
  // The table is constant, so the exceptions for empty files are made in a copy.
  int widgets[8];
  std::copy(std::begin(found->widgets), std::end(found->widgets), widgets);
  // A file of no bytes has nothing to download or cancel, and no progress.
  if (file_size == 0 && state == QLatin1String("download_init")) widgets[3] = 0;
  if (file_size == 0 && state == QLatin1String("upload_request")) widgets[0] = widgets[6] = 0;
  // The order must match the table's columns; the indexes 0, 3 and 6 used above rely on it too.
  QWidget* const targets[8] = {statusLabel,   openButton,   openFolderButton, downloadButton_,
                               acceptButton,  rejectButton, cancelButton,     infoLabel};
  for (int i = 0; i < 8; ++i) {
    if (widgets[i] >= 0) targets[i]->setVisible(widgets[i] == 1);
  }
  if (IsOneOf(state, {"upload_validate", "upload_request", "upload_request_validate"})) {
    SetStatusText(tr("Waiting for upload validation"));
  } else if (IsOneOf(state, {"upload_begin", "upload_begin_validate", "download_begin",
                             "upload_end"})) {
    SetProgress(0);
  } else if (IsOneOf(state, {"upload_process_validate", "upload_process", "download_process"})) {
    SetProgress(file_position);
  } else {
    // Reached by the cancel and error states, but also by "download_init", "download_end" and
    // "upload_end_validate".
    ShowFailure(state);
  }
  // These states end the transfer, so the whole card is disabled. "download_end" is not among
  // them, because Open and Open folder must still take clicks.
  if (IsOneOf(state, {"upload_end", "upload_end_validate", "upload_cancel", "upload_error",
                      "download_error"})) {
    setEnabled(false);
  } else if (state == QLatin1String("download_init")) {
    setEnabled(true);
  }
}

// Gives the button a single action: show the state, then run its actions. All earlier connections
// of the button are dropped first; otherwise a state entered twice would make one click send its
// command twice.
void NCFileMessage::Bind(PushButton* button, const QString& state) {
  button->disconnect();
  connect(button, &QPushButton::clicked, this, [this, state] {
    ShowState(state);
    BindStateActions(state);
  });
}

void NCFileMessage::SendCommand(const char* command) {
  emit OutMessageSignal(file_transfer::FileCommand(command, key));
}

// Entering a state can itself send a command, so applying one twice sends twice. Buttons are bound
// again on entry, as Cancel means "upload_cancel" in some states and "download_cancel" in others.
void NCFileMessage::BindStateActions(const QString& state) {
  if (state == QLatin1String("upload_validate")) {
    Bind(acceptButton, QStringLiteral("upload_request_validate"));
    Bind(rejectButton, QStringLiteral("upload_cancel"));
  } else if (state == QLatin1String("upload_request")) {
    // Leaves before the request and the Cancel binding, so for an empty file the core hears
    // nothing.
    if (file_size == 0) return;
    Bind(cancelButton, QStringLiteral("upload_cancel"));
    emit OutMessageSignal(
        file_transfer::RequestUploadFile(key, file_name, file_size, file_type_mime));
  } else if (state == QLatin1String("upload_request_validate")) {
    Bind(cancelButton, QStringLiteral("upload_cancel"));
    SendCommand("request_upload_validate_file");
  } else if (state == QLatin1String("upload_begin_validate")) {
    Bind(cancelButton, QStringLiteral("upload_cancel"));
  } else if (state == QLatin1String("upload_cancel")) {
    CloseFile();
    SendCommand("cancel_upload_file");
  } else if (state == QLatin1String("download_init")) {
    // Not done through Bind, because the disk is checked before the state changes.
    downloadButton_->disconnect();
    connect(downloadButton_, &QPushButton::clicked, this, [this] {
      if (!DiskHolds()) {
        EnterState(QStringLiteral("download_error"));
        return;
      }
      // An earlier cancel leaves the flag set, and "download_request" sends nothing while it is;
      // clearing it here lets a cancelled download start again.
      cancel_ = false;
      ShowState(QStringLiteral("download_request"));
      BindStateActions(QStringLiteral("download_request"));
    });
  } else if (state == QLatin1String("download_request")) {
    Bind(cancelButton, QStringLiteral("download_cancel"));
    if (!cancel_) SendCommand("request_download_file");
  } else if (IsOneOf(state, {"download_begin", "download_process"})) {
    // Each entry asks for one block, and the written block brings the card back here. A set
    // cancel_ breaks the loop.
    if (!cancel_) SendCommand("request_download_block_file");
  } else if (state == QLatin1String("download_end")) {
    openButton->disconnect();
    openFolderButton->disconnect();
    connect(openButton, &QPushButton::clicked, this, &NCFileMessage::OpenDownloadedFile);
    connect(openFolderButton, &QPushButton::clicked, this, &NCFileMessage::OpenDownloadFolder);
  } else if (state == QLatin1String("download_error")) {
    cancelButton->disconnect();
    // From here on the card's commands reach no receiver, so a cancel must be sent before this
    // state is entered.
    disconnect(this, &NCFileMessage::OutMessageSignal, nullptr, nullptr);
    disconnect(this, &NCFileMessage::OutForceShowNormalWindowSignal, nullptr, nullptr);
  } else if (state == QLatin1String("download_cancel")) {
    cancel_ = true;
    // The partial file stays ours; a restart truncates it.
    CloseFile();
    SendCommand("cancel_download_file");
    // Goes back to the offer instead of a final state, so the user can press Download again.
    ShowState(QStringLiteral("download_init"));
    BindStateActions(QStringLiteral("download_init"));
  }
}

void NCFileMessage::OpenDownloadedFile() {
  emit OutForceShowNormalWindowSignal();
  // When the file cannot be opened, its folder is opened instead.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(FilePath()))) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(file_path_));
  }
}

void NCFileMessage::OpenDownloadFolder() {
  emit OutForceShowNormalWindowSignal();
  QDesktopServices::openUrl(QUrl::fromLocalFile(file_path_));
}

bool NCFileMessage::CreateTarget() {
  // Without a received-files folder nothing is written, least of all into the working folder.
  if (file_path_.isEmpty()) return false;
  QString stem;
  QString suffix;
  file_transfer::SafeReceivedName(file_name, file_extension, &stem, &suffix);
  // If the names for 0 and 1 are taken, the file is created under the name for 2.
  for (int n = 0; n < 10000; ++n) {
    const QString name = file_transfer::NumberedName(stem, suffix, n);
    file_.setFileName(file_path_ + name);
    // NewOnly makes the opening fail on an existing file, so nothing is overwritten even if the
    // name was taken a moment ago.
    if (file_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      // The card takes the name really created, which may differ from the one offered, because
      // FilePath() is used later to open and restart the file.
      file_name = name.left(name.size() - suffix.size());
      file_extension = suffix;
      fileNameLabel->SetText(file_name + file_extension);
      created_ = true;
      return true;
    }
    if (!QFileInfo::exists(file_.fileName())) break;  // not a name clash: give up
  }
  return false;
}

bool NCFileMessage::DiskHolds() const {
  // The size is the peer's word: a file the folder's disk cannot hold is refused before a byte
  // is asked for, instead of filling the disk and failing there.
  struct statvfs disk {};
  if (statvfs(QFile::encodeName(file_path_).constData(), &disk) != 0) return true;  // told later
  // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 are 4096000 bytes, and a file of
  // exactly that size still passes. Both are widened before multiplying, to avoid overflow in
  // narrower types.
  const unsigned long long available =
      static_cast<unsigned long long>(disk.f_bavail) * static_cast<unsigned long long>(disk.f_frsize);
  if (file_size <= available) return true;
  LogMessage(kLogError).Stream() << "NCFileMessage: " << file_size << " bytes announced, "
                                 << available << " free where received files go, download refused";
  return false;
}

bool NCFileMessage::ReopenTarget() {
  // The file we created, started again: never through a link put in its place meanwhile.
  const QByteArray path = QFile::encodeName(FilePath());
  // Without O_CREAT a file deleted meanwhile makes this fail instead of being made anew. O_TRUNC
  // drops the bytes of the earlier attempt.
  const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // Asks the open descriptor, not the path, so the answer is about the very file that will be
  // written. Pipes and devices are turned away.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  file_.setFileName(QString::fromLocal8Bit(path));
  // On success QFile owns the descriptor and closes it; on failure it is still ours, hence the
  // close below.
  if (!file_.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  return true;
}

bool NCFileMessage::OpenFile() {
  // An open file is kept with its contents, so a caller who wants a restart must call CloseFile
  // first.
  if (file_.isOpen()) {
    LogMessage(kLogError).Stream() << "Error open file";
    return true;
  }
  bool opened = false;
  if (own_upload_) {
    file_.setFileName(FilePath());
    opened = file_.open(QIODevice::ReadOnly);
  } else if (!created_) {
    // The space is checked again here, as it may have shrunk since the click on Download.
    opened = DiskHolds() && CreateTarget();
  } else {
    opened = ReopenTarget();
  }
  if (!opened) LogMessage(kLogError).Stream() << "Error open file";
  return opened;
}

QByteArray NCFileMessage::ReadChunk() {
  // With chunk 40, position 80 and size 100, the length is 20.
  const quint64 length = file_transfer::BlockLength(chunk_size_, file_position, file_size);
  read_buffer_.clear();
  // Seeks on each call, so blocks may be asked for in any order or twice. file_position is not
  // advanced here; the list sets it for each request. A closed file or a failed seek gives an
  // empty block.
  if (length > 0 && file_.isOpen() && file_.seek(static_cast<qint64>(file_position))) {
    read_buffer_ = file_.read(static_cast<qint64>(length));
  }
  return read_buffer_;
}

bool NCFileMessage::WriteChunk(const QByteArray& block) {
  if (cancel_ || !file_.isOpen()) return false;
  // A partial write counts as a failure and leaves file_position as it was. The limit of the
  // announced size is not checked here but by the list, before it calls.
  if (file_.write(block) != block.size()) return false;
  file_position += static_cast<quint64>(block.size());
  return true;
}

void NCFileMessage::CloseFile() {
  if (file_.isOpen()) file_.close();
}

void NCFileMessage::RemoveFile() {
  CloseFile();
  // created_ is set only when this card made the file, so an own upload's source is never deleted.
  // Resetting it makes a later opening create a new file instead of looking for the removed one.
  if (created_) file_.remove();
  created_ = false;
}

void NCFileMessage::resizeEvent(QResizeEvent* event) {
  FileMessageBase::resizeEvent(event);
  // A card not yet laid out in the list has Qt's default size: a fixed width taken from it
  // would outgrow the list.
  if (!isVisible()) return;
  // At a width of 300 the limit is 200: a name of 210 pixels fixes the content at 200, and a
  // shorter one leaves it alone.
  const int limit = 2 * width() / 3;
  if (fileNameLabel->fontMetrics().horizontalAdvance(fileNameLabel->text()) > limit) {
    content->setFixedWidth(limit);
  }
}
