#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QString>
#include <QStringList>

class QMimeData;

#include "gui/clipboard/clipboard-manager.h"
#include "gui/clipboard/clipboard-text-owner-linux.h"
#include "gui/clipboard/clipboard-text-reader-linux.h"

// One target of the local user's clipboard as it was last made on this machine.
struct SavedClipboardFormat {
  QByteArray bytes;
  QString name;  // the mime type Qt reports for the target
};

// A target already read for the change being handled, so that the save does not ask the owner
// for it again; empty bytes with `problem` when it could not be had.
struct ReadClipboardTarget {
  QString name;
  QByteArray bytes;
  const char* problem = "timeout";
};

// The system clipboard of an X11 desktop (CLIPBOARD selection) through QClipboard, on the GUI
// thread only: changes through its dataChanged signal, reading, writing, saving and restoring.
// A participant's large text is owned and served by an owner of our own instead of Qt.
// Each dataChanged of Qt's is judged by the server's notice that caused it (read as Qt reads it),
// not only by the clipboard as it is when the signal comes.
class ClipboardManagerLinux : public ClipboardManager, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  explicit ClipboardManagerLinux(QObject* parent = nullptr);
  ~ClipboardManagerLinux() override;

  void StopMonitoring() override;
  void StartMonitoring() override;
  void ReadClipboardChange() override;
  bool SetClipboardData(const Json::Value& description, const uint8_t* bytes) override;
  void ClearClipboard() override;
  void SaveLocalClipboard() override;
  void RestoreLocalClipboard() override;

  const std::vector<SavedClipboardFormat>& SavedFormats() const { return saved_formats_; }
  // Our owner of large texts, for the tests.
  const ClipboardTextOwnerLinux& TextOwner() const { return text_owner_; }

 public slots:
  void ClipboardChanged();

 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  // The server's notice of a change of CLIPBOARD's owner that Qt is handling.
  struct OwnerNotice {
    bool present = false;
    uint32_t named = 0;  // the owner it names (the one that went, when an owner went away)
    uint32_t after = 0;  // the owner the change left
  };

  // Watches the notices Qt reads, once an application is there.
  void WatchNotices();
  // Saves the targets of `data` that `formats` names (asked for once by the caller), `read`
  // as it was read.
  void SaveFrom(const QMimeData* data, const QStringList& formats,
                const ReadClipboardTarget* read = nullptr);
  // Another program's text read at once as UTF-8: true when that settled the change.
  bool ReadOthersText();
  bool ReceiveText(const QString& text);
  // Who owns the clipboard after a write, clear or restore of ours.
  void NoteOurWrite();
  // Qt takes the clipboard, from our own owner too.
  bool TakeWithQt(const std::function<void()>& set);
  bool ReceiveBitmap(const Json::Value& meta, const uint8_t* bytes, uint64_t size);
  bool ReceivePasteboardImage(const Json::Value& meta, const uint8_t* bytes, uint64_t size);

  std::vector<SavedClipboardFormat> saved_formats_;
  std::atomic<bool> saving_{false};
  ClipboardTextReaderLinux text_reader_;
  ClipboardTextOwnerLinux text_owner_;
  // The owner and, when Qt's, the content our last write left; kNoWrite once a change came.
  static constexpr uint32_t kNoWrite = 0xffffffff;  // no X id has its top bits set
  uint32_t left_owner_ = kNoWrite;
  const void* left_content_ = nullptr;
  bool watching_notices_ = false;
  uint8_t notice_event_ = 0;  // XFixes' SelectionNotify, 0 without XFixes
  uint32_t clipboard_atom_ = 0;
  OwnerNotice notice_;
};
