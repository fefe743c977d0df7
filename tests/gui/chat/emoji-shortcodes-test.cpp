// The shortcode table against the system's UnicodeData.txt, and the substitution's scan.
#include "gui/chat/emoji-shortcodes.h"

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Compares the shortcode table with two list files and the Unicode character names, then tries
// single lookups and the replacement of shortcodes within text. For a key named after a character,
// the key is turned into the Unicode name, the name into a code point and the code point into
// UTF-8 bytes, which must equal the table's value. Keys of the other list come with their code
// points written out and skip the name step. The encoding is done by hand here, so the expected
// bytes do not depend on the code under test.
std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // The lead byte takes the bits above the lowest six, and each following byte six more behind
    // the mark 10. U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // U+1F604 splits into 0, 0x1F, 0x18 and 0x04, giving F0 9F 98 84, the value expected for
    // ":smile:" below.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Character name -> character, from the system's Unicode database.
std::map<std::string, char32_t> UnicodeNames() {
  std::map<std::string, char32_t> names;
  std::ifstream in(VELNOR_UNICODE_DATA);
  std::string line;
  while (std::getline(in, line)) {
    // The first two fields are the code point in hex and the name: "0041;LATIN CAPITAL LETTER
    // A;..." stores 0x41 under that name.
    const auto first = line.find(';');
    const auto second = line.find(';', first + 1);
    const std::string name = line.substr(first + 1, second - first - 1);
    // Entries in angle brackets, such as "<control>", are labels for many characters or for the
    // ends of ranges, so they cannot identify one character.
    if (!name.empty() && name[0] != '<') {
      names[name] = static_cast<char32_t>(std::stoul(line.substr(0, first), nullptr, 16));
    }
  }
  return names;
}

// Splits each line at white space and skips empty lines and those starting with "#". A file that
// cannot be opened gives an empty list, which the exact sizes asserted by the caller reveal.
std::vector<std::vector<std::string>> ListLines(const std::string& file) {
  std::ifstream in(std::string(VELNOR_CHAT_SOURCE_DIR) + "/" + file);
  std::vector<std::vector<std::string>> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    lines.push_back(fields);
  }
  return lines;
}

// ":zipper__mouth_face:" -> "ZIPPER-MOUTH FACE"
std::string NameOfKey(const std::string& key) {
  std::string name;
  // The loop leaves out the colons at both ends, and key[i + 1] is at most the closing colon. The
  // double underscore has to be tested first, or it would become two spaces instead of a hyphen.
  for (std::size_t i = 1; i + 1 < key.size(); ++i) {
    if (key[i] == '_' && key[i + 1] == '_') {
      name += '-';
      ++i;
    } else if (key[i] == '_') {
      name += ' ';
    } else {
      // toupper is undefined for negative values, which a plain char may hold, hence the cast.
      name += static_cast<char>(std::toupper(static_cast<unsigned char>(key[i])));
    }
  }
  return name;
}

TEST(EmojiShortcodeTable, NamedKeysHoldTheCharacterOfThatNameInUnicodeData) {
  const auto names = UnicodeNames();
  // A wrong path would leave the map empty; stopping here names the path instead of failing on the
  // first key.
  ASSERT_GT(names.size(), 30000u) << VELNOR_UNICODE_DATA;
  const auto named = ListLines("emoji-shortcodes-unicode-names.txt");
  ASSERT_EQ(named.size(), 607u);
  const auto& table = EmojiShortcodeTable();
  for (const auto& fields : named) {
    const std::string& key = fields.at(0);
    auto character = names.find(NameOfKey(key));
    ASSERT_NE(character, names.end()) << key;
    auto entry = table.find(key);
    ASSERT_NE(entry, table.end()) << key;
    EXPECT_EQ(entry->second, Utf8(character->second)) << key;
  }
  const auto other = ListLines("emoji-shortcodes-other.txt");
  // 607 and 441 make 1048, the table size asserted in the next test. With every listed key found
  // and none listed twice, the table can hold no key outside the lists.
  ASSERT_EQ(other.size(), 441u);
  for (const auto& fields : other) {
    std::string value;
    for (std::size_t i = 1; i < fields.size(); ++i) {
      // The two characters before the hex digits are dropped. Several fields on a line are joined
      // into one value, in their order.
      value += Utf8(static_cast<char32_t>(std::stoul(fields[i].substr(2), nullptr, 16)));
    }
    auto entry = table.find(fields.at(0));
    ASSERT_NE(entry, table.end()) << fields.at(0);
    EXPECT_EQ(entry->second, value) << fields.at(0);
  }
}

TEST(EmojiShortcodeTable, ShapeOfKeysAndValues) {
  const auto& table = EmojiShortcodeTable();
  EXPECT_EQ(table.size(), 1048u);
  const std::regex keyPattern(R"(:[a-z0-9_+\-]+:)");
  std::set<std::string> distinct;
  int single = 0, flags = 0, keycaps = 0;
  for (const auto& [key, value] : table) {
    EXPECT_TRUE(std::regex_match(key, keyPattern)) << key;
    EXPECT_GE(key.size(), 3u);
    EXPECT_LE(key.size(), 57u);
    // A colon inside a value could open or close a key if replaced text were scanned again.
    EXPECT_EQ(value.find(':'), std::string::npos) << key;
    EXPECT_EQ(value.find("\xEF\xB8\x8F"), std::string::npos) << key;  // U+FE0F
    EXPECT_EQ(value.find("\xE2\x80\x8D"), std::string::npos) << key;  // U+200D
    distinct.insert(value);
    int codePoints = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one for each
    // code point: "8\xE2\x83\xA3" has four bytes but counts 2.
    for (unsigned char c : value) codePoints += (c & 0xC0) != 0x80;
    if (codePoints == 1) {
      ++single;
      EXPECT_GE(value.size(), 2u) << key;
    } else if (value.size() == 8 && value.starts_with("\xF0\x9F\x87")) {
      // Two regional indicator symbols of four bytes each.
      ++flags;
    } else if (value.size() == 4 && value.ends_with("\xE2\x83\xA3")) {
      // One ASCII character followed by the three bytes of U+20E3.
      ++keycaps;
    } else {
      ADD_FAILURE() << key;
    }
  }
  // 1048 keys share 1023 values, so 25 keys are further names for a value already present. The
  // three kinds add up to the whole table: 1034 + 2 + 12.
  EXPECT_EQ(distinct.size(), 1023u);
  EXPECT_EQ(single, 1034);
  EXPECT_EQ(flags, 2);
  EXPECT_EQ(keycaps, 12);
}

TEST(EmojiShortcodeTable, Lookups) {
  struct Case {
    std::string key;
    std::string value;  // empty: no entry
  };
  const std::string thumbsUp = "\xF0\x9F\x91\x8D", thumbsDown = "\xF0\x9F\x91\x8E";
  const std::string pile = "\xF0\x9F\x92\xA9";
  const std::vector<Case> cases = {
      {":smile:", "\xF0\x9F\x98\x84"},
      {":thumbsup:", thumbsUp},
      {":+1:", thumbsUp},
      {":-1:", thumbsDown},
      {":__1:", thumbsDown},
      {":thumbsdown:", thumbsDown},
      {":flag_for_india:", "\xF0\x9F\x87\xAE\xF0\x9F\x87\xB3"},
      {":keycap_digit_eight:", "8\xE2\x83\xA3"},
      {":hankey:", pile},
      {":poop:", pile},
      {":shit:", pile},
      {":aerial_tramway:", "\xF0\x9F\x9A\xA1"},
      {":zipper__mouth_face:", "\xF0\x9F\xA4\x90"},
      {":emoji_modifier_fitzpatrick_type__1__2:", "\xF0\x9F\x8F\xBB"},
      {":Smile:", ""},
      {":SMILE:", ""},
      {"smile:", ""},
      {":smile", ""},
      {"smile", ""},
      {":zipper-mouth_face:", ""},
      {"", ""},
  };
  const auto& table = EmojiShortcodeTable();
  for (const Case& c : cases) {
    auto found = table.find(c.key);
    // A missing key and an empty value would look alike here, but the shape test fails on an empty
    // value, since it has no code point.
    EXPECT_EQ(found == table.end() ? std::string() : found->second, c.value) << c.key;
  }
}

// The scan runs from left to right. A colon that closes no known key may open the next one
// (":nope:smile:"), while one that closed a key is used up (":smile:smile:" keeps "smile:"). With
// escape set, a colon behind a backslash opens no key and the backslash stays in the text; without
// it, the backslash is an ordinary character.
TEST(ReplaceEmojiShortcodes, Scan) {
  const std::string smile = "\xF0\x9F\x98\x84", thumbsUp = "\xF0\x9F\x91\x8D";
  struct Case {
    std::string text;
    bool escape;
    std::string result;
  };
  const std::vector<Case> cases = {
      {":smile", true, ":smile"},
      {":smile:", true, smile},
      {"::smile:", true, ":" + smile},
      {":nope:smile:", true, ":nope" + smile},
      {"\\:smile:", true, "\\:smile:"},
      {":smile\\:", true, ":smile\\:"},
      {"\\:smile:", false, "\\" + smile},
      {":Smile:", true, ":Smile:"},
      {":+1: and :thumbsup:", true, thumbsUp + " and " + thumbsUp},
      {"say :smile: now", true, "say " + smile + " now"},
      {"<b class=\"x:y\">:smile:</b>", true, "<b class=\"x:y\">" + smile + "</b>"},
      {":smile::smile:", true, smile + smile},
      {":smile:smile:", true, smile + "smile:"},
      {"a:b:c", true,
       "a\xF0\x9F\x85\xB1"
       "c"},  // ":b:" is a key
      {"a:zz:c", true, "a:zz:c"},
      {":::", true, ":::"},
      {"", true, ""},
      {"caf\xC3\xA9 :coffee:", true, "caf\xC3\xA9 \xE2\x98\x95"},
      {":flag_for_india::keycap_digit_eight:", true,
       "\xF0\x9F\x87\xAE\xF0\x9F\x87\xB3"
       "8\xE2\x83\xA3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceEmojiShortcodes(c.text, c.escape), c.result) << c.text;
    std::string inPlace = c.text;
    // Both the returned value and the changed argument must hold the result, so the call works on
    // a copy of the constant case.
    EXPECT_EQ(ReplaceEmojiShortcodesInPlace(inPlace, c.escape), c.result);
    EXPECT_EQ(inPlace, c.result);
  }
}

}  // namespace
