#pragma once

#include <string>

// Session messages carry the capability list in their "headers" under this key.
inline constexpr const char kCapabilitiesHeader[] = "VELNOR_CAPABILITIES";

// The optional session features of this version, joined by single commas.
std::string SessionCapabilityList();

// True when one comma-separated segment of `list` equals `name` byte for byte. Segments are
// not trimmed; an empty name is never found.
bool CommaListContains(const std::string& list, const std::string& name);
