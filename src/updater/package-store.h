#pragma once

#include <string>

// The updater's own copies of handed-over installers, in a folder that only the updater's
// account may touch (0700): the file whose digest is checked is the file that is started, and
// nobody can swap it in between.
class PackageStore {
 public:
  // "<local data folder>/Velnor/Packages/", created 0700 and checked to be ours; empty (and
  // logged) when it cannot be had safely.
  std::string Folder() const;

  // Copies the regular file `source` into the folder under its own file name (0700) and sets
  // *copy to the copy's path. False (nothing left behind) on any failure.
  bool Keep(const std::string& source, std::string* copy) const;

  // Whether `path` names a file directly inside the folder.
  bool Holds(const std::string& path) const;

  // Deletes every copy but `keep` (which may be empty: then all of them).
  void RemoveAllBut(const std::string& keep) const;
};

// The form in which digests are kept and compared: blanks trimmed, hexadecimal in lower case.
std::string NormalizeDigest(const std::string& digest);
