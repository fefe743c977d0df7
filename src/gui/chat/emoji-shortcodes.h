#pragma once

#include <functional>
#include <map>
#include <string>

// The shortcodes (":smile:", ":+1:" ...) that the message editor turns into emoji while the
// user types, each mapped to its emoji in UTF-8. Built during static initialisation and only
// read afterwards. Keys compare as bytes: letter case matters.
using EmojiShortcodeMap = std::map<std::string, std::string, std::less<>>;
const EmojiShortcodeMap& EmojiShortcodeTable();

// The text with every known shortcode replaced by its emoji. With escape, a colon right after
// a backslash neither opens nor closes a shortcode.
std::string ReplaceEmojiShortcodes(std::string text, bool escape);
// The same scan over the given text, which receives the result; returns it too.
std::string ReplaceEmojiShortcodesInPlace(std::string& text, bool escape);
