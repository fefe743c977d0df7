#include "gui/clipboard/clipboard-manager-linux.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <functional>
#include <utility>

#include "common/foundation/json-checked.h"
#include "common/foundation/log-message.h"
#include "gui/clipboard/clipboard-formats.h"

namespace {

// Targets that describe the selection rather than hold its content.
bool IsProtocolTarget(const QString& name) {
  static const QStringList kProtocol = {"TARGETS", "MULTIPLE", "TIMESTAMP",
                                        "SAVE_TARGETS", "DELETE", "INCR"};
  return kProtocol.contains(name);
}

// The window that owns CLIPBOARD, XCB_NONE when nobody does or there is no server; `ours` tells
// whether it is one of Qt's windows of this process (its id carries our connection's base).
xcb_window_t ClipboardOwner(bool* ours = nullptr) {
  if (ours) *ours = false;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return XCB_NONE;
  xcb_connection_t* connection = x11->connection();
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 9, "CLIPBOARD"), nullptr);
  if (!atom) return XCB_NONE;
  xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
  const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
  free(reply);
  free(atom);
  if (ours && owner != XCB_NONE) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    *ours = (owner & ~setup->resource_id_mask) == setup->resource_id_base;
  }
  return owner;
}

// Whether some client owns CLIPBOARD, so an unreadable clipboard can be told from an empty one.
bool ClipboardHasOwner() { return ClipboardOwner() != XCB_NONE; }

// Whether a window of Qt's in this process owns CLIPBOARD.
bool WeOwnClipboard() {
  bool ours = false;
  ClipboardOwner(&ours);
  return ours;
}

// The longest wait for the notice that lets a refused take be made again.
constexpr int kTakeWaitMs = 500;

// Sets the clipboard's content through Qt. The server ignores an ownership request older than
// the last change (a previous owner that just went away, or our own large-text owner): Qt's time
// is older than that change's until it reads the change's notice, which its dataChanged tells
// (Qt's own refused set leaves it an older time than the notice's). The request is made again
// then, from the event loop: nothing sleeps.
bool TakeClipboard(const std::function<void()>& set) {
  set();
  if (WeOwnClipboard()) return true;
  QEventLoop loop;
  bool setting = false;
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &loop, [&] {
    if (setting) return;  // the signal of our own set
    setting = true;
    set();
    setting = false;
    if (WeOwnClipboard()) loop.quit();
  });
  QTimer::singleShot(kTakeWaitMs, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  return WeOwnClipboard();
}

}  // namespace

ClipboardManagerLinux::ClipboardManagerLinux(QObject* parent) : ClipboardManager(parent) {}

ClipboardManagerLinux::~ClipboardManagerLinux() {
  StopMonitoring();
  if (watching_notices_ && QCoreApplication::instance()) {
    QCoreApplication::instance()->removeNativeEventFilter(this);
  }
}

void ClipboardManagerLinux::WatchNotices() {
  if (watching_notices_ || !QCoreApplication::instance()) return;
  watching_notices_ = true;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* connection = x11->connection();
  // Qt asked for both already: no round trip for the extension, one for the atom.
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 9, "CLIPBOARD"), nullptr);
  if (xfixes && xfixes->present && atom) {
    notice_event_ = static_cast<uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    clipboard_atom_ = atom->atom;
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  free(atom);
}

bool ClipboardManagerLinux::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // Qt emits dataChanged while it handles the notice, right after this: any other event
  // between them makes the one kept stale.
  notice_ = {};
  if ((event->response_type & 0x7f) != notice_event_) return false;
  const auto* notice = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
  if (notice->selection != clipboard_atom_) return false;
  const bool set = notice->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER;
  notice_ = {true, notice->owner, set ? notice->owner : xcb_window_t{XCB_NONE}};
  return false;
}

void ClipboardManagerLinux::StartMonitoring() {
  VLOG(kLogVerbose) << "ClipboardManagerLinux: start monitoring";
  WatchNotices();
  QClipboard* clipboard = QGuiApplication::clipboard();
  disconnect(clipboard, &QClipboard::dataChanged, this, &ClipboardManagerLinux::ClipboardChanged);
  connect(clipboard, &QClipboard::dataChanged, this, &ClipboardManagerLinux::ClipboardChanged);
}

void ClipboardManagerLinux::StopMonitoring() {
  VLOG(kLogVerbose) << "ClipboardManagerLinux: stop monitoring";
  disconnect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
             &ClipboardManagerLinux::ClipboardChanged);
}

void ClipboardManagerLinux::ClipboardChanged() {
  const OwnerNotice notice = std::exchange(notice_, OwnerNotice{});
  bool qtOwns = false;
  const xcb_window_t owner = ClipboardOwner(&qtOwns);
  // A notice read late, once the clipboard changed again: of our large-text owner's take or
  // going, or of an owner replaced since. The clipboard as it is now is the later change's,
  // whose own notice follows; read now as well, it would be sent twice. (While Qt owns, the
  // signal may be its own setMimeData's, with no notice: judged by its content below.)
  if (notice.present && !qtOwns) {
    const xcb_window_t ours = text_owner_.Window();
    if (ours != XCB_NONE && notice.named == ours) {
      VLOG(kLogVerbose) << "ClipboardManagerLinux: the notice of our own large-text owner";
      return;
    }
    if (notice.after != owner) {
      VLOG(kLogVerbose) << "ClipboardManagerLinux: the notice of an owner since replaced";
      return;
    }
  }
  // Qt tells of our large-text owner's taking and giving up after the write that caused them:
  // a clipboard still as our last write left it is no change of the local user's.
  if (owner == left_owner_ &&
      (!qtOwns || QGuiApplication::clipboard()->mimeData() == left_content_)) {
    VLOG(kLogVerbose) << "ClipboardManagerLinux: the clipboard is as we left it";
    return;
  }
  left_owner_ = kNoWrite;
  ReadClipboardChange();
}

void ClipboardManagerLinux::NoteOurWrite() {
  bool qtOwns = false;
  left_owner_ = ClipboardOwner(&qtOwns);
  left_content_ = qtOwns ? QGuiApplication::clipboard()->mimeData() : nullptr;
}

void ClipboardManagerLinux::ReadClipboardChange() {
  VLOG(kLogInfo) << "ClipboardManagerLinux: the clipboard data has changed ";
  SetClipboardChanged(true);
  if (MasterSessionToken() == "0") {
    SaveLocalClipboard();
    return;
  }
  if (!QGuiApplication::clipboard()->ownsClipboard() && ReadOthersText()) return;
  // Each question to an owner that does not answer costs the selection timeout: the targets
  // are asked for once.
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  const QStringList formats = data ? data->formats() : QStringList();
  if (formats.isEmpty()) {
    if (ClipboardHasOwner()) {
      VLOG(kLogError) << "ClipboardManagerLinux: data changed, could not open clipboard, error "
                         "timeout";
    } else {
      VLOG(kLogInfo) << "ClipboardManagerLinux: data changed, clipboard is empty, no owner";
      SaveFrom(data, formats);
    }
    return;
  }
  const QString labels = formats.join(", ");
  bool sent = false;
  if (formats.contains(QStringLiteral("text/plain"))) {
    const QByteArray bytes = clipboardformats::UnicodeTextFromString(data->text());
    VLOG(kLogVerbose) << "ClipboardManagerLinux: send CF_UNICODETEXT";
    SendClipboard("CF_UNICODETEXT", Json::Value(), static_cast<uint64_t>(bytes.size()),
                  reinterpret_cast<const uint8_t*>(bytes.constData()));
    sent = true;
  } else if (!formats.filter(QRegularExpression("^image/")).isEmpty()) {
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (!image.isNull()) {
      VLOG(kLogVerbose) << "ClipboardManagerLinux: send CF_DIB";
      const clipboardformats::DibContent dib = clipboardformats::DibFromImage(image);
      VLOG(kLogInfo) << "ClipboardManagerLinux: send CF_DIB " << image.width() << "x"
                     << image.height() << ", 32 bpp, compression 0, biSize 40, biSizeImage "
                     << dib.rows.size() << ", sent " << dib.rows.size();
      SendClipboard("CF_DIB", dib.bitmap, static_cast<uint64_t>(dib.rows.size()),
                    reinterpret_cast<const uint8_t*>(dib.rows.constData()));
      sent = true;
    }
  }
  if (sent) {
    VLOG(kLogInfo) << "ClipboardManagerLinux: data of clipboard has changed, type detected "
                   << labels.toStdString();
  } else {
    VLOG(kLogInfo) << "ClipboardManagerLinux: data of clipboard has changed, unsupported type "
                   << labels.toStdString();
  }
  SaveFrom(data, formats);
}

bool ClipboardManagerLinux::ReadOthersText() {
  using Result = ClipboardTextReaderLinux::Result;
  ClipboardTextPieces pieces;
  uint64_t received = 0;
  // Checked and measured piece by piece while the owner makes the next one, then written
  // straight into the segment.
  clipboardformats::UnicodeTextBuilder unicode(clipboardformats::kMaximumContentSize);
  const Result result = text_reader_.Read(
      &pieces, &received, [&](const char* bytes, size_t size) { unicode.Add(bytes, size); });
  if (result == Result::kRefused || result == Result::kUnavailable) return false;
  if (result == Result::kNoAnswer) {
    VLOG(kLogError) << "ClipboardManagerLinux: data changed, could not open clipboard, error "
                       "timeout";
    return true;
  }
  ReadClipboardTarget read{QStringLiteral("text/plain"), {}, "too large"};
  if (result == Result::kTooLarge) {
    // Not kept: as UTF-16 it takes at least two bytes for every three of UTF-8, far above
    // what may be shared, which is all SendClipboard needs to know.
    SendClipboard("CF_UNICODETEXT", Json::Value(), received / 3 * 2 + 2,
                  static_cast<const uint8_t*>(nullptr));
  } else {
    const uint64_t size = unicode.Finish();
    VLOG(kLogVerbose) << "ClipboardManagerLinux: send CF_UNICODETEXT";
    if (size) {
      SendClipboard("CF_UNICODETEXT", Json::Value(), size,
                    [&unicode](uint8_t* out) { unicode.Write(out); });
    }
    // As Qt reads UTF8_STRING: without a last NUL.
    QByteArray utf8 = pieces.Join();
    pieces.Clear();
    if (utf8.endsWith('\0')) utf8.chop(1);
    if (size) {
      // Valid UTF-8, which Qt would give back without its BOM.
      read.bytes = utf8.startsWith("\xef\xbb\xbf") ? utf8.mid(3) : utf8;
    } else {
      // Not valid UTF-8, or too long to share: converted whole, as Qt would.
      const QString text = QString::fromUtf8(utf8);
      const QByteArray bytes = clipboardformats::UnicodeTextFromString(text);
      SendClipboard("CF_UNICODETEXT", Json::Value(), static_cast<uint64_t>(bytes.size()),
                    reinterpret_cast<const uint8_t*>(bytes.constData()));
      // The save keeps what Qt would give for "text/plain": the text as UTF-8.
      read.bytes = QByteArrayView(utf8).isValidUtf8() ? utf8 : text.toUtf8();
    }
  }
  // The labels and the save want the targets: asked for after the send, off the copy's way.
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  QStringList formats = data ? data->formats() : QStringList();
  if (!formats.contains(read.name)) formats.prepend(read.name);
  VLOG(kLogInfo) << "ClipboardManagerLinux: data of clipboard has changed, type detected "
                 << formats.join(", ").toStdString();
  SaveFrom(data, formats, &read);
  return true;
}

bool ClipboardManagerLinux::SetClipboardData(const Json::Value& description,
                                             const uint8_t* bytes) {
  JsonFields fields(description);
  const std::string type = fields.String("data_type", JsonPresence::kOptional);
  const uint64_t size = fields.UInt64("data_size", JsonPresence::kOptional);
  const Json::Value meta = fields.Value("meta_data", JsonPresence::kOptional);
  StopMonitoring();
  bool ok = false;
  if (!fields.Ok()) {
    VLOG(kLogWarning) << "ClipboardManagerLinux: could not set data in clipboard, "
                      << fields.Problem();
  } else if (type == "CF_TEXT") {
    VLOG(kLogVerbose) << "ClipboardManagerLinux: receive CF_TEXT of size " << size;
    ok = ReceiveText(clipboardformats::StringFromText(bytes, size));
  } else if (type == "CF_UNICODETEXT") {
    VLOG(kLogVerbose) << "ClipboardManagerLinux: receive CF_UNICODETEXT of size " << size;
    ok = ReceiveText(clipboardformats::StringFromUnicodeText(bytes, size));
  } else if (type == "CF_DIB") {
    ok = ReceiveBitmap(meta, bytes, size);
  } else if (type == "NSPasteboardTypeString") {
    VLOG(kLogVerbose) << "ClipboardManagerLinux: receive NSPasteboardTypeString of size " << size;
    ok = ReceiveText(clipboardformats::StringFromPasteboardString(bytes, size));
  } else if (type == "NSPasteboardTypeTIFF") {
    ok = ReceivePasteboardImage(meta, bytes, size);
  } else {
    VLOG(kLogWarning) << "ClipboardManagerLinux: could not set data in clipboard, unknown type "
                      << type;
  }
  if (ok) {
    VLOG(kLogVerbose) << "ClipboardManagerLinux: set data clipboard with type " << type
                      << " and size " << size << " bytes";
    SetClipboardChanged(false);
    NoteOurWrite();
  } else {
    VLOG(kLogVerbose) << "ClipboardManagerLinux: set data clipboard failed with type " << type
                      << " and size " << size << " bytes";
  }
  StartMonitoring();
  return ok;
}

bool ClipboardManagerLinux::ReceiveText(const QString& text) {
  // Kept as UTF-8, the form UTF8_STRING readers take, so that no request converts it again.
  const QByteArray utf8 = text.toUtf8();
  // A large text is served in pieces by our own owner, small ones by Qt.
  if (static_cast<size_t>(utf8.size()) > ClipboardTextOwnerLinux::kThreshold &&
      text_owner_.Own(utf8)) {
    return true;
  }
  return TakeWithQt([&] {
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), utf8);
    QGuiApplication::clipboard()->setMimeData(data);
  });
}

bool ClipboardManagerLinux::ReceiveBitmap(const Json::Value& meta, const uint8_t* bytes,
                                          uint64_t size) {
  VLOG(kLogVerbose) << "ClipboardManagerLinux: receive CF_DIB of size " << size;
  clipboardformats::BitmapHeader header;
  std::string problem;
  if (!clipboardformats::ReadBitmapObject(meta, &header, &problem)) {
    VLOG(kLogError) << "ClipboardManagerLinux: windows CF_DIB has not member " << problem;
    return false;
  }
  const QImage image = clipboardformats::ImageFromDib(header, bytes, size, &problem);
  if (image.isNull()) {
    VLOG(kLogError) << "ClipboardManagerLinux: could not read CF_DIB, " << problem;
    return false;
  }
  return TakeWithQt([&] { QGuiApplication::clipboard()->setImage(image); });
}

bool ClipboardManagerLinux::ReceivePasteboardImage(const Json::Value& meta, const uint8_t* bytes,
                                                   uint64_t size) {
  VLOG(kLogVerbose) << "ClipboardManagerLinux: receive NSPasteboardTypeTIFF of size " << size;
  std::string problem;
  const QImage image = clipboardformats::ImageFromPasteboardRows(meta, bytes, size, &problem);
  if (image.isNull()) {
    VLOG(kLogError) << "ClipboardManagerLinux: macos NSPasteboardTypeTIFF has not member "
                    << problem;
    return false;
  }
  VLOG(kLogInfo) << "ClipboardManagerLinux: receive NSPasteboardTypeTIFF " << image.width() << "x"
                 << image.height() << ", QImage format " << static_cast<int>(image.format())
                 << ", depth " << image.depth() << ", bytesPerLine " << image.bytesPerLine()
                 << ", received " << size;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  return TakeWithQt([&] { QGuiApplication::clipboard()->setImage(rgb); });
}

bool ClipboardManagerLinux::TakeWithQt(const std::function<void()>& set) {
  text_owner_.Release();
  return TakeClipboard(set);
}

void ClipboardManagerLinux::ClearClipboard() {
  StopMonitoring();
  // Qt's clear gives up only what Qt owns.
  text_owner_.Release();
  QGuiApplication::clipboard()->clear();
  SetClipboardChanged(false);
  NoteOurWrite();
  VLOG(kLogInfo) << "ClipboardManagerLinux: clear clipboard";
  StartMonitoring();
}

void ClipboardManagerLinux::SaveLocalClipboard() {
  const xcb_window_t ours = text_owner_.OwnerWindow();
  if (ours != XCB_NONE && ClipboardOwner() == ours) {
    // Our own large text: saved as Qt saves its own, without asking ourselves through X.
    const ReadClipboardTarget read{QStringLiteral("text/plain"), text_owner_.Text(), "timeout"};
    SaveFrom(nullptr, {read.name}, &read);
    return;
  }
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  SaveFrom(data, data ? data->formats() : QStringList());
}

void ClipboardManagerLinux::SaveFrom(const QMimeData* data, const QStringList& formats,
                                     const ReadClipboardTarget* read) {
  saving_ = true;
  StopMonitoring();
  VLOG(kLogVerbose) << "ClipboardManagerLinux: save clipboard of local user";
  std::vector<SavedClipboardFormat> saved;
  QStringList labels;
  for (int i = 0; i < formats.size(); ++i) {
    const QString& name = formats.at(i);
    if (IsProtocolTarget(name)) continue;
    const bool known = read && name == read->name;
    const QByteArray bytes = known ? read->bytes : data->data(name);
    if (bytes.isEmpty()) {
      VLOG(kLogError) << "ClipboardManagerLinux: could not retrieve size of format " << i
                      << ", name " << name.toStdString() << " and last error "
                      << (known ? read->problem : "timeout");
      continue;
    }
    saved.push_back({bytes, name});
    labels << QString("[%1, %2, %3]").arg(i).arg(name).arg(bytes.size());
  }
  if (saved.empty() && (!formats.isEmpty() || ClipboardHasOwner())) {
    // An owner that does not answer must not wipe the copy: the next restore would empty the
    // user's clipboard.
    VLOG(kLogError) << "ClipboardManagerLinux: could not save clipboard of local user timeout, "
                       "keeping the previous copy";
  } else if (saved.empty()) {
    saved_formats_.clear();
    VLOG(kLogInfo) << "ClipboardManagerLinux: could not save clipboard of local user, is empty";
  } else {
    saved_formats_ = std::move(saved);
    VLOG(kLogInfo) << "ClipboardManagerLinux: save clipboard of local user (format, name, size): "
                   << labels.join(", ").toStdString();
  }
  StartMonitoring();
  saving_ = false;
}

void ClipboardManagerLinux::RestoreLocalClipboard() {
  if (saving_) {
    VLOG(kLogVerbose) << "ClipboardManagerLinux: restore clipboard is disabled";
    return;
  }
  StopMonitoring();
  VLOG(kLogVerbose) << "ClipboardManagerLinux: restore clipboard of local user";
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (saved_formats_.empty()) {
    text_owner_.Release();
    clipboard->clear();
    VLOG(kLogInfo) << "ClipboardManagerLinux: restore empty clipboard of local user";
  } else {
    QStringList labels;
    for (size_t i = 0; i < saved_formats_.size(); ++i) {
      const SavedClipboardFormat& format = saved_formats_[i];
      labels << QString("[%1, %2, %3]").arg(i).arg(format.name).arg(format.bytes.size());
    }
    const bool taken = TakeWithQt([&] {
      auto* data = new QMimeData;
      for (const SavedClipboardFormat& format : saved_formats_) {
        data->setData(format.name, format.bytes);
      }
      clipboard->setMimeData(data);
    });
    if (!taken) {
      VLOG(kLogError) << "ClipboardManagerLinux: could not restore clipboard of local user "
                         "timeout";
      StartMonitoring();
      return;
    }
    VLOG(kLogInfo) << "ClipboardManagerLinux: restore clipboard of local user (format, name, "
                      "size): "
                   << labels.join(", ").toStdString();
  }
  SetClipboardChanged(false);
  NoteOurWrite();
  StartMonitoring();
}
