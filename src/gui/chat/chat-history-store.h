#pragma once

#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <json/value.h>

class AeadCipher;
class RandomSource;
class SecretStore;

// The local record of one private conversation, sealed on disk: one file per day of messages
// ("dd_MM_yy.chat"), the queue of unacknowledged outgoing messages ("pending.queue") and the ids
// of received messages ("received.ids"). Every line is the base64 of a 12-byte nonce and the
// ChaCha20-Poly1305 seal of one compact JSON value; the associated data binds it to the
// conversation and to the kind of file, so a line moved elsewhere does not open. The key (32
// bytes) is the account's, kept in the secret store. UI thread only.
class ChatHistoryStore {
 public:
  // folder: the conversation's folder (created, with missing parents, private to the user; its
  // own levels, "ChatHistory" and below, are never reached through a link, and a wider mode
  // of theirs is narrowed); every file is then opened relative to it;
  // binding: own id, a line feed, the contact's id; key: empty when no key could be had.
  ChatHistoryStore(const std::string& folder, const std::string& binding, const std::string& key);
  ~ChatHistoryStore();
  ChatHistoryStore(const ChatHistoryStore&) = delete;
  ChatHistoryStore& operator=(const ChatHistoryStore&) = delete;

  // The local data folder's "Velnor/ChatHistory/<own id>/<contact id>"; empty when either id
  // cannot be one folder name (empty, ".", "..", a slash, a backslash or a NUL).
  static std::string ConversationFolder(const std::string& ownId, const std::string& contactId);

  // The account's key, cached for the process once had; empty when none can be had.
  static std::string GetKey(const std::string& accountId);
  // The key stored under "chat-history-key/<account id>", created only when the store answers
  // that there is none (or replaced when it is not 32 bytes). A locked or unreachable store
  // gives an empty key and is never written: it may hold the key of every stored day.
  static std::string LoadOrCreateKey(SecretStore& store, const RandomSource& random,
                                     const std::string& accountId);

  bool HasKey() const { return !key_.empty(); }

  bool AppendToDay(const std::string& day, const Json::Value& record);
  std::vector<Json::Value> ReadDay(const std::string& day) const;
  // Day names (file stems) of the folder, newest first.
  static std::vector<std::string> ListDays(const std::string& folder);
  static bool HasHistoryFiles(const std::string& folder);
  static bool HasPendingFile(const std::string& folder);

  std::vector<Json::Value> ReadPending() const;
  bool RewritePending(const std::vector<Json::Value>& records);

  bool IsReceived(const std::string& id);
  void MarkReceived(const std::string& id);

  // Seals the folder's plain ".json" day files into the ".chat" files of the same day.
  void ConvertLegacyFiles();

  static constexpr std::size_t kMaxReceivedIds = 10000;
  // A file larger than this is refused with a log line and left on disk as it is: it would
  // hold the UI thread for seconds and take memory several times its size.
  static constexpr std::size_t kMaxReadBytes = 16 * 1024 * 1024;
  static constexpr std::size_t kKeptReceivedIds = 5000;

 private:
  std::string SealLine(const std::string& kind, const Json::Value& record) const;
  bool OpenLine(const std::string& kind, const std::string& line, Json::Value* record) const;
  // Files are named relative to the conversation folder.
  bool AppendSealed(const std::string& name, const std::string& kind, const Json::Value& record);
  std::vector<Json::Value> ReadAll(const std::string& name, const std::string& kind) const;
  bool RewriteFile(const std::string& name, const std::string& kind,
                   const std::vector<Json::Value>& records);
  void LoadReceivedIds();
  bool ConvertLegacyFile(const std::string& legacyName, const std::string& dayName);

  std::string folder_;
  int folderFd_ = -1;  // the conversation folder; -1 when it was refused
  std::string binding_;
  std::string key_;
  std::unique_ptr<AeadCipher> cipher_;
  std::unique_ptr<RandomSource> random_;
  bool receivedLoaded_ = false;
  std::deque<std::string> receivedOrder_;
  std::unordered_set<std::string> receivedSet_;
};
