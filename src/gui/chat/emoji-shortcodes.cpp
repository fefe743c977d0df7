#include "gui/chat/emoji-shortcodes.h"

#include <string_view>

namespace {

const EmojiShortcodeMap kTable = {
#include "emoji-shortcode-data.inc"
};

}  // namespace

const EmojiShortcodeMap& EmojiShortcodeTable() {
  return kTable;
}

std::string ReplaceEmojiShortcodes(std::string text, bool escape) {
  return ReplaceEmojiShortcodesInPlace(text, escape);
}

// One pass, copying into a new buffer so that each replacement costs only its own bytes: a
// span's text is already in the output when its closing colon arrives, and is cut back there.
std::string ReplaceEmojiShortcodesInPlace(std::string& text, bool escape) {
  constexpr std::size_t kNone = std::string::npos;
  std::string out;
  out.reserve(text.size());
  std::size_t spanStart = kNone;  // in out
  for (char c : text) {
    if (c != ':' || (escape && !out.empty() && out.back() == '\\')) {
      out.push_back(c);
      continue;
    }
    const std::size_t at = out.size();
    out.push_back(c);
    if (spanStart == kNone || spanStart + 1 == at) {
      spanStart = at;
      continue;
    }
    auto found = kTable.find(std::string_view(out).substr(spanStart));
    if (found == kTable.end()) {
      spanStart = at;
      continue;
    }
    out.resize(spanStart);
    out += found->second;
    spanStart = kNone;
  }
  text = std::move(out);
  return text;
}
