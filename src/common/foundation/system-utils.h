#pragma once

#include <pthread.h>

#include <string>

// The client's version and the processor architecture it was built for.
inline constexpr const char kClientVersion[] = "3.7.2";
#if defined(__x86_64__)
inline constexpr const char kClientArch[] = "x64";
#elif defined(__aarch64__)
inline constexpr const char kClientArch[] = "arm64";
#elif defined(__i386__)
inline constexpr const char kClientArch[] = "x86";
#else
inline constexpr const char kClientArch[] = "unknown";
#endif

// Members of this group count as administrators besides root.
inline constexpr const char kAdministratorGroup[] = "sudo";

// Names a thread for debuggers, ps and /proc; the kernel keeps at most 15 bytes of the name.
void SetThreadName(pthread_t thread, const std::string& name);
void SetThreadName(const std::string& name);  // the calling thread

// A new random (version 4) UUID: 36 characters, lower-case hexadecimal with hyphens.
std::string CreateUuidString();

// A short excerpt of a secret for log lines: "empty" for an empty text, nothing for 1 to 7
// characters, else the 5 characters that start 7 before the end.
std::string TokenTailForLog(const std::string& text);

std::string GetVersionAndArch();  // "3.7.2 x64"
std::string GetPlatformText();    // "linux x64"

// The machine's identifier as GUID text (8-4-4-4-12, lower case): /etc/machine-id, else an
// identifier made once and kept in the program data folder ("Velnor/machine-id").
std::string GetMachineGuid();
// The same from explicit places.
std::string MachineGuidFrom(const std::string& machineIdPath, const std::string& storePath);

// Root, or a member of kAdministratorGroup.
bool IsUserAdministrator();
// Running as a system service: root without a graphical session.
bool IsSessionZero();
// A machine without any graphical display.
bool IsServerOs();
// Always true here: every system this build runs on has the newer folder layout.
bool IsVistaOrLater();
