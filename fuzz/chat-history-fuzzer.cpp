// The chat history's files are read back from disk, where anything may have changed them: a day
// file, the pending queue, the received ids and an older plain day file. Whatever their bytes,
// the store opens the lines it sealed, refuses the others, and reads every opened record as
// JSON or refuses it, without fault.
//
// Input: the first byte picks what the rest is: 's' lines of plaintext that are sealed here
// with the conversation's key and kind, as a store of the same key would have written them,
// so the records' JSON is reached; 'l' an older plain ".json" day file, converted; anything
// else the raw bytes of each sealed file.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/foundation/base64.h"
#include "common/foundation/crypto.h"
#include "gui/chat/chat-history-store.h"
#include "fuzz-support.h"

namespace {

const std::string kBinding = "ada@example.org\nbob@example.org";
const std::string kKey(32, '\x2a');
const char kDay[] = "05_03_24";

void WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t written = write(fd, bytes.data(), bytes.size());
  (void)written;
  close(fd);
}

// Each line of `text` sealed for `kind`, one line of the file each.
std::string SealedLines(const std::string& text, const std::string& kind) {
  std::string file;
  std::size_t start = 0;
  int count = 0;
  while (start <= text.size() && count++ < 64) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string nonce(12, static_cast<char>(count));
    std::string sealed;
    std::string line;
    ChaCha20Poly1305Cipher().Seal(kKey, nonce, kBinding + "\n" + kind,
                                  text.substr(start, end - start), &sealed);
    StandardBase64Encoder().Base64Encode(nonce + sealed, &line);
    file += line + "\n";
    start = end + 1;
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::PrivateFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string folder = std::string(fuzz::PrivateFolder()) + "/ChatHistory/ada/bob";
  std::filesystem::remove_all(folder);
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  {
    ChatHistoryStore store(folder, kBinding, kKey);
    if (data[0] == 's') {
      WriteFile(folder + "/" + kDay + ".chat", SealedLines(rest, "history"));
      WriteFile(folder + "/pending.queue", SealedLines(rest, "pending"));
      WriteFile(folder + "/received.ids", SealedLines(rest, "received"));
    } else if (data[0] == 'l') {
      WriteFile(folder + "/" + kDay + ".json", rest);
      store.ConvertLegacyFiles();
    } else {
      WriteFile(folder + "/" + kDay + ".chat", rest);
      WriteFile(folder + "/pending.queue", rest);
      WriteFile(folder + "/received.ids", rest);
    }
    store.ReadDay(kDay);
    store.ReadPending();
    ChatHistoryStore::ListDays(folder);
  }
  // The received ids are read when a store opens.
  ChatHistoryStore reopened(folder, kBinding, kKey);
  reopened.IsReceived("m1");
  return 0;
}
