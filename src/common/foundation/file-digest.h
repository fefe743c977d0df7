#pragma once

#include <string>

// The SHA-256 digest of a file's contents as 64 lower-case hex digits, computed in-process
// (the path never reaches a command interpreter; a link is not followed). The file is read in
// pieces, so any size works. `digest` is written only on success; a missing or unreadable file gives false.
bool GetFileSha256(const std::string& filePath, std::string& digest);
