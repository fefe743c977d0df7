#pragma once

#include <cstddef>
#include <string>

#include <json/value.h>

// One JSON document bound to one file, named by a folder kind, a folder name and a file name
// (see folders.h). Loading a missing or unparsable file writes the caller's defaults, so a
// reader always ends with a document on disk; an unparsable file is first kept beside it as
// "<file name>.bad". Files are written as styled JSON with two-space indentation, through a
// temporary file and a rename, so a reader never sees half a document.
// Used by one thread at a time; two processes saving the same file: the last save wins.
class JsonSettingsFile {
 public:
  JsonSettingsFile() = default;

  // Missing or invalid file: root = defaults, *created = true, and the result of Save.
  // Otherwise parses the file: true and *created = false, or false with root unchanged.
  bool Load(int kind, const std::string& folderName, const std::string& fileName, bool* created,
            const Json::Value& defaults);
  // Creates the folder (the last level only) and writes root. The path field is not changed.
  bool Save(int kind, const std::string& folderName, const std::string& fileName) const;

  // The member `key` of root, or `fallback` when root is not an object or has no such member.
  Json::Value Get(const std::string& key, const Json::Value& fallback) const;
  // root[key] = value; a root that is not an object becomes one.
  void Set(const std::string& key, const Json::Value& value);
  // Empties root and deletes the file; true when the path resolved and the file was deleted.
  bool Remove(int kind, const std::string& folderName, const std::string& fileName);

  // The path resolves, the file opens for reading and its whole content parses.
  static bool IsValidJsonFile(int kind, const std::string& folderName, const std::string& fileName);

  const Json::Value& Root() const { return root_; }
  // The file of the last successful parse; empty before.
  const std::string& Path() const { return path_; }

 private:
  Json::Value root_;
  std::string path_;
};

// Writes `text` to `path` through a temporary file beside it and a rename; an existing regular
// file's mode carries over (a link there is never followed), a new file gets `newFileMode`. The
// new file is ours: it never takes another file's owner.
bool ReplaceFileContents(const std::string& path, const std::string& text,
                         unsigned newFileMode = 0644);

// Reads a regular file of at most `maximum` bytes without following a link at `path` and
// without blocking on a FIFO or device put in its place.
enum class SmallFileRead { kOk, kMissing, kRefused, kUnreadable };
SmallFileRead ReadSmallRegularFile(const std::string& path, std::size_t maximum,
                                   std::string* content);
// Largest settings or store file read.
inline constexpr std::size_t kSettingsFileMaximum = 16u << 20;
