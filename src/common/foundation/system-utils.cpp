/*
 * Names threads, makes random UUIDs, finds a lasting identifier for the machine and answers
 * questions about the user and the session. The identifier is sought in steps, and an empty string
 * from one step leads to the next: the system's own, one stored earlier, a new one put in the
 * store, and finally one that lives as long as the process. The session checks look at the
 * environment of this process, so the same machine can give different answers to different
 * processes.
 */
#include "common/foundation/system-utils.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "common/foundation/log-message.h"
#include "common/foundation/runtime-places.h"

namespace {

constexpr std::size_t kThreadNameBytes = 15;  // the kernel's limit without the NUL

void FillRandom(uint8_t* bytes, std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal; both cases
    // go round again. On other errors the bytes already filled are kept and the fallback continues
    // after them.
    const ssize_t got = getrandom(bytes + filled, count - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      break;
    }
  }
  if (filled == count) return;
  // Kernels without getrandom: the library's device reads the same system source.
  std::random_device device;
  for (; filled < count; ++filled) bytes[filled] = static_cast<uint8_t>(device());
}

bool IsHex(char c) {
  // The cast matters: the ctype functions are undefined for negative values, which a plain char
  // can hold.
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// 8-4-4-4-12 hexadecimal digits.
bool IsGuidText(const std::string& text) {
  // With the length fixed here, hyphens are required at four places and hexadecimal digits at the
  // others.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != '-' : !IsHex(text[i])) return false;
  }
  return true;
}

// Strips trailing white space, such as a carriage return, which would otherwise fail the exact
// length checks of the callers. An unreadable or empty file gives an empty string.
std::string FirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) return {};
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// /etc/machine-id holds 32 hexadecimal digits.
std::string GuidFromMachineId(const std::string& path) {
  const std::string id = FirstLine(path);
  if (id.size() != 32) return {};
  for (char c : id) {
    if (!IsHex(c)) return {};
  }
  // Cuts the digits at 8, 12, 16 and 20: "0123456789abcdef0123456789abcdef" becomes
  // "01234567-89ab-cdef-0123-456789abcdef".
  return Lower(id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" +
               id.substr(16, 4) + "-" + id.substr(20));
}

std::string StoredGuid(const std::string& path) {
  std::string guid = FirstLine(path);
  return IsGuidText(guid) ? Lower(guid) : std::string();
}

// Stores `guid` at `path` unless another process stored one first (link never replaces a file);
// returns the identifier that is kept there, or empty when nothing could be stored.
std::string StoreGuid(const std::string& path, const std::string& guid) {
  std::error_code error;
  const std::filesystem::path target(path);
  // The error is not looked at here: without the directory, the open below fails and logs the
  // reason.
  std::filesystem::create_directories(target.parent_path(), error);
  // The random part keeps processes from sharing a temporary file. It lies beside the target
  // because link and rename work only within one file system.
  const std::string temporary = path + "." + CreateUuidString() + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    VLOG(kLogError) << "GetMachineGuid: cannot write " << temporary << ": " << std::strerror(errno);
    return {};
  }
  const std::string content = guid + "\n";
  // The content must be complete and flushed before the file gets its final name, or another
  // process could read a partial identifier there. A short write counts as a failure.
  const bool written =
      write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
      fsync(fd) == 0;
  close(fd);
  std::string kept;
  if (written && link(temporary.c_str(), path.c_str()) == 0) {
    kept = guid;
  } else if (written && errno == EEXIST) {
    // Another process was first, or an older file exists. Its identifier is returned in place of
    // ours, so that all processes agree on one.
    kept = StoredGuid(path);
    if (kept.empty() && rename(temporary.c_str(), path.c_str()) == 0) {
      // What was there is no identifier: ours takes its place.
      VLOG(kLogWarning) << "GetMachineGuid: replaced unreadable " << path;
      kept = guid;
    }
  } else {
    VLOG(kLogError) << "GetMachineGuid: cannot store " << path << ": " << std::strerror(errno);
  }
  // After a successful link the content lives on under its final name. After a rename the
  // temporary name is already gone, and the failure of this call is ignored.
  unlink(temporary.c_str());
  return kept;
}

bool HasGraphicalSession() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no session.
  return (display && *display) || (wayland && *wayland);
}

}  // namespace

void SetThreadName(pthread_t thread, const std::string& name) {
  std::string shortName = name.substr(0, kThreadNameBytes);
  // Never cut a UTF-8 sequence in two.
  if (name.size() > kThreadNameBytes) {
    // Looks at the first byte cut off: if it continues a character, the start of that character
    // must go too. Fourteen ASCII letters and a two-byte letter make 16 bytes; the cut at 15
    // splits the last letter, so one more byte is dropped and 14 remain.
    while (!shortName.empty() &&
           (static_cast<unsigned char>(name[shortName.size()]) & 0xC0) == 0x80) {
      shortName.pop_back();
    }
  }
  // Like a name given without a debugger attached, a refused name changes nothing.
  pthread_setname_np(thread, shortName.c_str());
}

void SetThreadName(const std::string& name) {
  SetThreadName(pthread_self(), name);
}

std::string CreateUuidString() {
  std::array<uint8_t, 16> bytes{};
  FillRandom(bytes.data(), bytes.size());
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 form that IsGuidText accepts when
    // the identifier is read back.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

// Shows five characters that end two before the end: "abcdefghij" gives "defgh". Texts of one to
// seven characters give an empty string, so no part of a short one is logged.
std::string TokenTailForLog(const std::string& text) {
  if (text.empty()) return "empty";
  if (text.size() < 8) return {};
  return text.substr(text.size() - 7, 5);
}

std::string GetVersionAndArch() {
  return std::string(kClientVersion) + " " + kClientArch;
}

std::string GetPlatformText() {
  return std::string("linux ") + kClientArch;
}

// The system's identifier wins even when the store holds a different one; the store is written
// only when neither file has a usable identifier.
std::string MachineGuidFrom(const std::string& machineIdPath, const std::string& storePath) {
  std::string guid = GuidFromMachineId(machineIdPath);
  if (!guid.empty()) return guid;
  guid = StoredGuid(storePath);
  if (!guid.empty()) return guid;
  return StoreGuid(storePath, CreateUuidString());
}

std::string GetMachineGuid() {
  std::string guid = MachineGuidFrom("/etc/machine-id", SystemDataDir() + "/Velnor/machine-id");
  if (!guid.empty()) return guid;
  // Nothing could be read or kept: one identifier for this process's life, never a fixed text.
  static const std::string processGuid = [] {
    // A static is initialised once, even with several threads, so each caller that gets this far
    // receives the same identifier. The files are still tried again on each call.
    VLOG(kLogError) << "GetMachineGuid: no stored machine identifier, using one for this run";
    return CreateUuidString();
  }();
  return processGuid;
}

bool IsUserAdministrator() {
  if (geteuid() == 0) return true;
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  // A group that does not exist is no error for getgrnam_r: it returns 0 and leaves `found` null,
  // so both must be tested.
  if (getgrnam_r(kAdministratorGroup, &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return false;
  }
  const gid_t admin = found->gr_gid;
  // Tested apart from the list below, because getgroups need not include the effective group.
  if (getegid() == admin) return true;
  // A size of 0 only asks how many groups there are, to size the vector.
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // On failure this is -1 and the loop does not run, so the answer is false.
  const int listed = getgroups(count, groups.data());
  for (int i = 0; i < listed; ++i) {
    if (groups[static_cast<std::size_t>(i)] == admin) return true;
  }
  return false;
}

bool IsSessionZero() {
  return geteuid() == 0 && !HasGraphicalSession();
}

bool IsServerOs() {
  if (HasGraphicalSession()) return false;
  // X servers of this machine, wherever our own environment points.
  std::error_code error;
  // With the error code, a missing directory gives an empty range instead of an exception and so
  // counts as no X server. The rfind call tests for a leading X, as in "X0".
  for (const auto& entry : std::filesystem::directory_iterator("/tmp/.X11-unix", error)) {
    if (entry.path().filename().string().rfind('X', 0) == 0) return false;
  }
  return true;
}

bool IsVistaOrLater() {
  return true;
}
