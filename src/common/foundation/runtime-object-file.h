#pragma once

#include <sys/types.h>
#include <functional>
#include <string>

// Files that stand for named objects shared between processes (segments, events, locks).

// Creates `path` so that no other process ever sees it half made: `prepare` sizes and fills a
// private temporary file in the same folder, which is then linked under `path`. Returns the
// open read-write descriptor, or -1 with errno set: EEXIST when `path` exists already, or the
// errno that `prepare` left when it returned false.
int CreatePreparedFile(const std::string& path, mode_t mode,
                       const std::function<bool(int fd)>& prepare);

// A named object lives as long as a process holds it, as the Windows objects it stands for:
// each holder keeps a shared flock on the object's file and the last one to let go removes the
// file. A file that nobody holds was left by a process that died.
struct ObjectFileRules {
  // Makes a missing object (size and contents of the temporary file); null: open only.
  std::function<bool(int fd)> createFresh;
  // Asked about an existing file that nobody holds; true replaces it with a fresh one.
  std::function<bool(int fd)> replaceUnheld;
};

// Opens the object file at `path` and takes a holder's share of it. Returns the descriptor
// (`created` tells whether this call made the file), or -1 with errno set.
int HoldObjectFile(const std::string& path, const ObjectFileRules& rules, bool& created);

// Drops the holder's share taken by HoldObjectFile and closes `fd`; the last holder removes the
// file.
void LetGoObjectFile(const std::string& path, int fd);
