/*
 * Stores a conversation's records in files of one folder, one record per line, each line sealed on
 * its own with ChaCha20-Poly1305 and base64 encoded. A write passes through SealLine and then
 * either appends the line or replaces the file through a temporary one; a read loads the file,
 * splits it and drops the lines that OpenLine rejects. Instance methods name files relative to
 * folderFd_, which the constructor opens, while the static ones take a folder path and need no
 * key. Without a key, day and pending files are neither read nor written, and received ids live in
 * memory alone.
 */
#include "gui/chat/chat-history-store.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <utility>

#include <json/reader.h>

#include "common/foundation/base64.h"
#include "common/foundation/crypto.h"
#include "common/foundation/folders.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "common/foundation/unique-fd.h"
#include "gui/app/secret-store.h"

namespace {

// Length in bytes of the nonce at the front of each decoded line. OpenLine cuts at the same place,
// so another value makes the lines already on disk unreadable.
constexpr std::size_t kNonceSize = 12;
// The kind is authenticated with each line, so a line copied from one sort of file into another
// does not open there. Changing one of these texts shuts out the lines already sealed with it.
constexpr const char kHistoryKind[] = "history";
constexpr const char kPendingKind[] = "pending";
constexpr const char kReceivedKind[] = "received";
constexpr const char kPendingFile[] = "pending.queue";
constexpr const char kReceivedFile[] = "received.ids";
// ReplaceFile adds a dot and random hex digits after this, so a leftover temporary of a day file
// has neither the .chat nor the .json extension and the folder listings pass over it.
constexpr const char kTemporarySuffix[] = ".tmp";

// The history is the user's alone: folders 0700, files 0600.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

bool ParseJson(const std::string& text, Json::Value* value) {
  // One reader per thread, made once: a day of history parses a thousand lines in a row.
  thread_local const std::unique_ptr<Json::CharReader> reader(
      Json::CharReaderBuilder().newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), value, &errors);
}

// Opens a regular file of the folder without following a symbolic link at its place; -1 on
// failure. The caller owns the descriptor.
int OpenRegular(int folderFd, const std::string& name, int flags) {
  // O_NONBLOCK keeps the open from hanging when a FIFO stands at the name. The mode matters only
  // when the flags hold O_CREAT, and the umask may narrow it.
  const int fd =
      openat(folderFd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, kFileMode);
  if (fd < 0) return -1;
  // The check asks the descriptor, not the name, so what is checked is the very file that was
  // opened.
  struct stat st {};
  int status = -1;
  // Reads and writes then block as usual on the regular file.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (status = fcntl(fd, F_GETFL)) < 0 ||
      fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A write may take fewer bytes than asked, so the loop goes on from `done`. After a false result
// part of the bytes may already be in the file.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The whole file; false when it is missing, not a regular file, unreadable or over the read
// limit (refused with a log line and left as it is).
bool ReadWhole(int folderFd, const std::string& name, std::string* bytes) {
  UniqueFd fd(OpenRegular(folderFd, name, O_RDONLY));
  if (!fd.Valid()) return false;
  // A failed open leaves the caller's string alone; from here on it holds this file's bytes only.
  bytes->clear();
  struct stat st {};
  const auto limit = static_cast<off_t>(ChatHistoryStore::kMaxReadBytes);
  // Refuses a big file before reading it. If fstat fails, the check inside the loop still holds
  // the limit.
  if (fstat(fd.Get(), &st) == 0 && st.st_size > limit) {
    VLOG(kLogWarning) << "ChatHistoryStore: " << name << " holds " << st.st_size
                      << " bytes, over the limit of " << limit << "; it is not read";
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes->append(buffer, static_cast<std::size_t>(n));
    if (bytes->size() > ChatHistoryStore::kMaxReadBytes) {  // it grew while being read
      VLOG(kLogWarning) << "ChatHistoryStore: " << name << " grew over the limit of " << limit
                        << " bytes; it is not read";
      bytes->clear();
      return false;
    }
  }
}

// A final newline yields no extra empty line, while a last line without one is still returned:
// "a\n\nb" gives "a", "" and "b". Callers skip the empty ones.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    lines.emplace_back(bytes, start, end - start);
    start = end + 1;
  }
  return lines;
}

// Writes the bytes to a temporary file of a fresh name, made with O_EXCL (never a file or a
// link already there), and moves that over the name: the old file stays whole until the new
// one is complete.
bool ReplaceFile(int folderFd, const std::string& name, const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string random;
  if (!SystemRandomSource().RandomBytes(8, &random)) return false;
  std::string temporary = name + kTemporarySuffix + ".";
  // The bytes must be unsigned for the table lookup: 0xAF gives indexes 10 and 15, so "af", while
  // a negative char would index before the table. Eight bytes make sixteen digits.
  for (unsigned char c : random) {
    temporary += kHex[c >> 4];
    temporary += kHex[c & 15];
  }
  bool written = false;
  {
    UniqueFd fd(OpenRegular(folderFd, temporary, O_WRONLY | O_CREAT | O_EXCL));
    if (!fd.Valid()) return false;
    // fchmod sets the exact mode whatever the umask did at creation. The block then closes the
    // file before it is moved.
    written = fchmod(fd.Get(), kFileMode) == 0 && WriteAll(fd.Get(), bytes);
  }
  if (written && renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) == 0) return true;
  // Reached when the write or the move failed; the file under `name` has not been touched.
  unlinkat(folderFd, temporary.c_str(), 0);
  return false;
}

// Creates the folders above the store's own levels as they come (the user's own layout, links
// included), each missing one private.
void CreateFolders(const std::string& folder) {
  // Climbs to the nearest existing ancestor, then creates downwards. With only /a present, /a/b/c
  // collects /a/b/c and /a/b, and the reverse loop makes /a/b first. Failures are not reported
  // here: the caller notices when it opens the folder.
  std::error_code error;
  std::filesystem::path path(folder);
  std::vector<std::filesystem::path> missing;
  for (auto p = path; !p.empty() && !std::filesystem::exists(p, error); p = p.parent_path()) {
    missing.push_back(p);
    // The root is its own parent, so the climb would never end without this.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    mkdir(it->c_str(), kFolderMode);
  }
}

// The store's own levels ("ChatHistory" and below, or the last level of another folder) are
// opened one by one without following a link, made when missing and kept private: a wider
// mode is narrowed, another user's folder refused. The conversation folder's descriptor, or -1.
int OpenConversationFolder(const std::string& folder) {
  // For "/home/u/x/ChatHistory/me/you" the part above is "/home/u/x" and the levels ChatHistory,
  // me and you get the strict treatment. For "/tmp/t/conv" only conv does.
  const std::size_t history = folder.find("/ChatHistory/");
  const std::size_t cut = history != std::string::npos ? history : folder.find_last_of('/');
  if (cut == std::string::npos || cut + 1 >= folder.size()) return -1;
  // For "/conv" the part before the slash is empty, so the root has to be named explicitly.
  const std::string above = cut == 0 ? "/" : folder.substr(0, cut);
  CreateFolders(above);
  int fd = open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t start = cut + 1;
  while (fd >= 0 && start < folder.size()) {
    std::size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    const std::string name = folder.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    // The result is not needed: an existing folder is the usual case, and any other failure shows
    // in the openat that follows.
    mkdirat(fd, name.c_str(), kFolderMode);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Each level is opened relative to the one before, whose descriptor is then done with, so the
    // walk keeps one open between steps.
    close(fd);
    fd = next;
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
      VLOG(kLogError) << "ChatHistoryStore: refusing the history folder " << name
                      << ": a link, missing or another user's";
      if (fd >= 0) close(fd);
      return -1;
    }
    // The mask takes in the setuid, setgid and sticky bits, so a folder of mode 02700 is reset to
    // 0700 as well.
    if ((st.st_mode & 07777) != kFolderMode && fchmod(fd, kFolderMode) != 0) {
      VLOG(kLogError) << "ChatHistoryStore: the history folder " << name
                      << " can't be made private";
      close(fd);
      return -1;
    }
  }
  return fd;
}

// An id becomes a single path component, so separators and the dot names, which would lead
// elsewhere, are refused. The explicit length 3 keeps the NUL in the searched set; without it the
// set would end at the backslash.
bool IsUsableFolderName(const std::string& id) {
  return !id.empty() && id != "." && id != ".." &&
         id.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Compiled once, on first use. ListDays relies on the order of the three groups to build its sort
// key.
const std::regex& DayPattern() {
  static const std::regex pattern(R"((\d\d)_(\d\d)_(\d\d))");
  return pattern;
}

std::mutex& KeyCacheMutex() {
  static std::mutex mutex;
  return mutex;
}

// Maps account ids to raw keys. Touch it only while holding KeyCacheMutex.
std::map<std::string, std::string>& KeyCache() {
  static std::map<std::string, std::string> cache;
  return cache;
}

}  // namespace

ChatHistoryStore::ChatHistoryStore(const std::string& folder, const std::string& binding,
                                   const std::string& key)
    : folder_(folder),
      binding_(binding),
      key_(key),
      cipher_(std::make_unique<ChaCha20Poly1305Cipher>()),
      random_(std::make_unique<SystemRandomSource>()) {
  // With the slash left on, the last level of a folder outside ChatHistory would be empty and
  // OpenConversationFolder would refuse it.
  if (!folder_.empty() && folder_.back() == '/') folder_.pop_back();
  // On failure this is -1 and the object still exists: opening a file relative to it then fails,
  // so reads come back empty and appends return false.
  folderFd_ = OpenConversationFolder(folder_);
}

ChatHistoryStore::~ChatHistoryStore() {
  if (folderFd_ >= 0) close(folderFd_);
}

// Returns an empty string when either id can't serve as a folder name or the path can't be had.
// OpenConversationFolder searches for the ChatHistory level named here, so the two must change
// together.
std::string ChatHistoryStore::ConversationFolder(const std::string& ownId,
                                                 const std::string& contactId) {
  if (!IsUsableFolderName(ownId) || !IsUsableFolderName(contactId)) return {};
  std::string path;
  if (!GetFolderFilePath(kFolderLocalData, "Velnor", "ChatHistory/" + ownId + "/" + contactId,
                         path)) {
    return {};
  }
  return path;
}

// The lock is not held while the secret store is asked, so a slow store does not block threads
// whose key is cached.
std::string ChatHistoryStore::GetKey(const std::string& accountId) {
  {
    std::lock_guard<std::mutex> lock(KeyCacheMutex());
    auto found = KeyCache().find(accountId);
    if (found != KeyCache().end()) return found->second;
  }
  std::unique_ptr<SecretStore> store = MakeSecretStore();
  SystemRandomSource random;
  std::string key = LoadOrCreateKey(*store, random, accountId);
  // A failure is not cached, so the next call asks the store again.
  if (!key.empty()) {
    std::lock_guard<std::mutex> lock(KeyCacheMutex());
    KeyCache()[accountId] = key;
  }
  return key;
}

std::string ChatHistoryStore::LoadOrCreateKey(SecretStore& store, const RandomSource& random,
                                              const std::string& accountId) {
  const std::string name = "chat-history-key/" + accountId;
  std::string stored;
  switch (store.Lookup(name, stored)) {
    // Kept apart from a missing key on purpose: a new key made here could replace the one the
    // existing history is sealed with.
    case SecretLookup::kUnavailable:
      VLOG(kLogWarning) << "ChatHistoryStore: the history key can't be read; no history this "
                           "session";
      return {};
    case SecretLookup::kFound: {
      std::string key;
      StandardBase64Decoder().Base64Decode(stored, &key);
      // Only a key of the exact cipher length is accepted; another length falls through to making
      // a new one.
      if (key.size() == ChaCha20Poly1305Cipher::kKeySize) return key;
      VLOG(kLogWarning) << "ChatHistoryStore: the stored history key is malformed; it is replaced";
      break;
    }
    case SecretLookup::kMissing:
      break;
  }
  std::string key;
  if (!random.RandomBytes(ChaCha20Poly1305Cipher::kKeySize, &key) ||
      key.size() != ChaCha20Poly1305Cipher::kKeySize) {
    return {};
  }
  std::string text;
  StandardBase64Encoder().Base64Encode(key, &text);
  // The key is handed out only once it is stored. Otherwise lines would be sealed with a key that
  // is gone after the session.
  if (!store.Put(name, text)) return {};
  return key;
}

// The line is base64 of the nonce followed by the sealed bytes. The nonce is drawn anew for each
// line because this cipher must not see one twice under the same key. An empty result means
// failure, and callers test for that.
std::string ChatHistoryStore::SealLine(const std::string& kind, const Json::Value& record) const {
  std::string nonce;
  if (!random_->RandomBytes(kNonceSize, &nonce) || nonce.size() != kNonceSize) return {};
  std::string sealed;
  if (!cipher_->Seal(key_, nonce, binding_ + "\n" + kind, WriteCompactJson(record), &sealed)) {
    return {};
  }
  std::string line;
  StandardBase64Encoder().Base64Encode(nonce + sealed, &line);
  return line;
}

bool ChatHistoryStore::OpenLine(const std::string& kind, const std::string& line,
                                Json::Value* record) const {
  std::string bytes;
  StandardBase64Decoder().Base64Decode(line, &bytes);
  // Twelve bytes or fewer leave nothing after the nonce, so there is no sealed part to open.
  if (bytes.size() <= kNonceSize) return false;
  std::string plaintext;
  // The binding and kind must equal those used in SealLine, or authentication fails even with the
  // right key.
  if (!cipher_->Open(key_, bytes.substr(0, kNonceSize), binding_ + "\n" + kind,
                     bytes.substr(kNonceSize), &plaintext)) {
    return false;
  }
  return ParseJson(plaintext, record);
}

bool ChatHistoryStore::AppendSealed(const std::string& name, const std::string& kind,
                                    const Json::Value& record) {
  // Sealing comes before the open, so a failure here does not leave a newly created empty file.
  const std::string line = SealLine(kind, record);
  if (line.empty()) return false;
  UniqueFd fd(OpenRegular(folderFd_, name, O_WRONLY | O_APPEND | O_CREAT));
  return fd.Valid() && WriteAll(fd.Get(), line + "\n");
}

// A line that does not open or parse is skipped and costs only itself. A missing or refused file
// also gives an empty list, so callers can't tell it from an empty one.
std::vector<Json::Value> ChatHistoryStore::ReadAll(const std::string& name,
                                                   const std::string& kind) const {
  std::vector<Json::Value> records;
  std::string bytes;
  if (!ReadWhole(folderFd_, name, &bytes)) return records;
  for (const std::string& line : SplitLines(bytes)) {
    if (line.empty()) continue;
    Json::Value record;
    if (OpenLine(kind, line, &record)) records.push_back(std::move(record));
  }
  return records;
}

// Seals the whole list in memory first: one failure returns before the old file is touched. An
// empty list produces an empty file, not a deletion.
bool ChatHistoryStore::RewriteFile(const std::string& name, const std::string& kind,
                                   const std::vector<Json::Value>& records) {
  std::string bytes;
  for (const Json::Value& record : records) {
    const std::string line = SealLine(kind, record);
    if (line.empty()) return false;
    bytes += line;
    bytes += '\n';
  }
  return ReplaceFile(folderFd_, name, bytes);
}

// `day` becomes the file's stem. ListDays finds it only in the form of three two-digit groups, as
// in 05_03_24.
bool ChatHistoryStore::AppendToDay(const std::string& day, const Json::Value& record) {
  if (!HasKey()) return false;
  return AppendSealed(day + ".chat", kHistoryKind, record);
}

std::vector<Json::Value> ChatHistoryStore::ReadDay(const std::string& day) const {
  if (!HasKey()) return {};
  return ReadAll(day + ".chat", kHistoryKind);
}

// Works from file names alone. A missing folder gives an empty list, and an error midway ends the
// listing with the days found so far.
std::vector<std::string> ChatHistoryStore::ListDays(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> days;  // sort key yyMMdd, stem
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::filesystem::path& path = it->path();
    if (path.extension() != ".chat") continue;
    const std::string stem = path.stem().string();
    std::smatch match;
    if (!std::regex_match(stem, match, DayPattern())) continue;
    // Reversing the groups makes text order equal date order: 31_12_23 becomes 231231 and 01_01_24
    // becomes 240101, so the latter sorts first in the descending order below.
    days.emplace_back(match[3].str() + match[2].str() + match[1].str(), stem);
  }
  std::sort(days.begin(), days.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> stems;
  stems.reserve(days.size());
  for (auto& day : days) stems.push_back(std::move(day.second));
  return stems;
}

bool ChatHistoryStore::HasHistoryFiles(const std::string& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const auto extension = it->path().extension();
    // Legacy .json files count too, since ConvertLegacyFiles turns them into day files. The stem
    // is not checked here, unlike in ListDays.
    if (extension == ".chat" || extension == ".json") return true;
  }
  return false;
}

bool ChatHistoryStore::HasPendingFile(const std::string& folder) {
  struct stat st {};
  const std::string path = folder + "/" + kPendingFile;
  // lstat does not follow a link, in keeping with OpenRegular. The size test matters because
  // rewriting with no records leaves an empty file behind.
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

std::vector<Json::Value> ChatHistoryStore::ReadPending() const {
  if (!HasKey()) return {};
  return ReadAll(kPendingFile, kPendingKind);
}

bool ChatHistoryStore::RewritePending(const std::vector<Json::Value>& records) {
  if (!HasKey()) return false;
  return RewriteFile(kPendingFile, kPendingKind, records);
}

// The flag is set before the read, so the file is read at most once per object, even when that
// read fails. The set answers lookups and the deque keeps age order; an id enters both or neither.
void ChatHistoryStore::LoadReceivedIds() {
  if (receivedLoaded_) return;
  receivedLoaded_ = true;
  if (!HasKey()) return;
  for (const Json::Value& record : ReadAll(kReceivedFile, kReceivedKind)) {
    if (!record.isString()) continue;
    std::string id = record.asString();
    if (receivedSet_.insert(id).second) receivedOrder_.push_back(std::move(id));
  }
}

// Without a key the ids are still kept for the session, so that a message delivered twice is
// shown once while the window is open.
bool ChatHistoryStore::IsReceived(const std::string& id) {
  LoadReceivedIds();
  return receivedSet_.count(id) != 0;
}

void ChatHistoryStore::MarkReceived(const std::string& id) {
  LoadReceivedIds();
  // A known id changes nothing, so the file gains no second line for it.
  if (!receivedSet_.insert(id).second) return;
  receivedOrder_.push_back(id);
  // Up to the upper limit an id costs one appended line. Past it the oldest are dropped down to
  // the lower limit and the file is rewritten. Were the limits 5 and 3, the sixth id would trim to
  // the newest three, and two more could be appended before the next rewrite.
  if (receivedOrder_.size() <= kMaxReceivedIds) {
    if (HasKey()) AppendSealed(kReceivedFile, kReceivedKind, Json::Value(id));
    return;
  }
  while (receivedOrder_.size() > kKeptReceivedIds) {
    // The set is cleared first because front() refers to the string that pop_front destroys.
    receivedSet_.erase(receivedOrder_.front());
    receivedOrder_.pop_front();
  }
  if (!HasKey()) return;
  std::vector<Json::Value> records;
  records.reserve(receivedOrder_.size());
  for (const std::string& kept : receivedOrder_) records.emplace_back(kept);
  RewriteFile(kReceivedFile, kReceivedKind, records);
}

void ChatHistoryStore::ConvertLegacyFiles() {
  if (!HasKey() || folderFd_ < 0) return;
  std::vector<std::string> legacy;
  // closedir closes the descriptor given to fdopendir, so the listing gets a duplicate and
  // folderFd_ stays open.
  const int listFd = dup(folderFd_);
  DIR* listing = listFd < 0 ? nullptr : fdopendir(listFd);
  if (listing == nullptr) {
    if (listFd >= 0) close(listFd);
    return;
  }
  // A duplicate shares its read position with folderFd_, so an earlier listing would otherwise
  // leave this one starting at the end.
  rewinddir(listing);
  while (dirent* entry = readdir(listing)) {
    const std::filesystem::path name(entry->d_name);
    // Names are gathered first and converted after the listing closes, because converting adds and
    // removes entries in this same folder.
    if (name.extension() == ".json") legacy.push_back(name.string());
  }
  closedir(listing);
  for (const std::string& name : legacy) {
    const std::string dayName = std::filesystem::path(name).stem().string() + ".chat";
    if (ConvertLegacyFile(name, dayName)) unlinkat(folderFd_, name.c_str(), 0);
  }
}

// The day file is rewritten whole (its lines kept as they are, the legacy records appended)
// and moved into place before the legacy file goes: a failure leaves both as they were. A
// record the day file already holds is not added again, so a run cut off between the move and
// the deletion adds nothing twice when it is repeated.
bool ChatHistoryStore::ConvertLegacyFile(const std::string& legacyName,
                                         const std::string& dayName) {
  std::string legacyBytes;
  if (!ReadWhole(folderFd_, legacyName, &legacyBytes)) return false;
  std::vector<Json::Value> records;
  for (const std::string& line : SplitLines(legacyBytes)) {
    Json::Value record;
    // Messages are objects: anything else in the file would reach code that reads members.
    if (!line.empty() && ParseJson(line, &record) && record.isObject()) {
      records.push_back(std::move(record));
    }
  }
  // True with no record to carry over: no day file is written and the caller deletes the legacy
  // file.
  if (records.empty()) return true;

  std::string dayBytes;
  struct stat st {};
  // Tells a missing day file, which simply starts empty, from one that exists but can't be read.
  // Going on in the second case would replace its lines with the legacy records alone.
  if (fstatat(folderFd_, dayName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      !ReadWhole(folderFd_, dayName, &dayBytes)) {
    return false;
  }
  // Records are compared by their compact JSON text, since the same record sealed twice gives
  // different lines.
  std::unordered_set<std::string> present;
  for (const std::string& line : SplitLines(dayBytes)) {
    Json::Value record;
    if (!line.empty() && OpenLine(kHistoryKind, line, &record)) {
      present.insert(WriteCompactJson(record));
    }
  }
  // A last line without its newline would run into the first added one, and neither would open.
  if (!dayBytes.empty() && dayBytes.back() != '\n') dayBytes += '\n';
  for (const Json::Value& record : records) {
    // Inserting as it goes also drops a record that appears twice in the legacy file itself.
    if (!present.insert(WriteCompactJson(record)).second) continue;
    const std::string line = SealLine(kHistoryKind, record);
    if (line.empty()) return false;
    dayBytes += line;
    dayBytes += '\n';
  }
  return ReplaceFile(folderFd_, dayName, dayBytes);
}
