#pragma once

#include <string>
#include <vector>

// Splits `text` at every occurrence of `delimiter`; the rest after the last one (possibly
// empty) is the last element. A text without the delimiter, or an empty delimiter, gives one
// element: the text itself.
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter);

// Removes from both ends every character that belongs to `characters`.
std::string Trim(const std::string& text, const std::string& characters);
