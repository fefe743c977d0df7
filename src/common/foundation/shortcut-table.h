#pragma once

#include <cstddef>
#include <span>
#include <string>

// Where a shortcut acts (bits of ShortcutDefinition::scope).
enum ShortcutScope : int {
  kShortcutScopeMainWindow = 1,
  kShortcutScopeHostSession = 2,
  kShortcutScopeViewerSession = 4,
};

// One row of the built-in shortcut table. The sequences in force come from the configuration
// ("shortcuts" section, under `key`); the defaults here are in Qt's portable text notation.
struct ShortcutDefinition {
  int id;           // equal to the row's position: indexes per-shortcut arrays
  const char* key;  // configuration key under "shortcuts"
  const char* label;
  int scope;  // ShortcutScope bits
  const char* firstDefault;
  bool firstFlag;  // set only on the two invitation rows
  const char* secondDefault;
  bool secondFlag;  // set only on the two invitation rows
};

constexpr std::size_t kShortcutCount = 19;

// The whole table, in id order.
std::span<const ShortcutDefinition> GetShortcutDefinitions();

// The row whose key equals the text exactly (case-sensitive), or null.
const ShortcutDefinition* FindShortcutDefinition(const std::string& key);

// The row at that position, or null outside 0 to 18.
const ShortcutDefinition* GetShortcutDefinition(std::size_t index);
