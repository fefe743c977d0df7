#pragma once

#include <string>

#include <QByteArray>
#include <QString>

// The installer's check against its SHA-256 file, as the update page does it before a hand-over.

// The file's first field (up to the first blank, trimmed) when it is 64 hex digits, lower-cased:
// velnor-updater compares the digest exactly. Empty otherwise.
QString Sha256FieldOf(const QByteArray& checksumFile);

// Whether the installer's SHA-256 is the one its checksum file names; `packageDigest` gets the
// file's digest (empty when the file holds none). Neither file is followed through a link.
bool InstallerMatchesSha256File(const std::string& installer, const std::string& checksumFile,
                                QString* packageDigest);
