#pragma once

#include <string>

// Orders two version texts such as "3.7.2" or "3.7.2-1": a main part of numbers separated by
// "." and an optional suffix after the first "-" (the suffix may hold more "-").
// *result is 1 when a is later than b, -1 when earlier, 0 when equal. Main parts are compared
// piece by piece, the shorter padded with "0"; pieces that differ as text are compared as
// numbers, and pieces equal as numbers ("07" and "7") count as equal. With equal main parts a
// version with a suffix is later than one without; two suffixes compare byte by byte.
// False (and *result untouched) when a text is empty, result is null, or a differing piece is
// not a 32-bit number. compare(a, b) is always -compare(b, a).
bool CompareVersions(const std::string& a, const std::string& b, int* result);
