#pragma once

// Opens the desktop's emoji panel by typing its shortcut, Super and full stop: both keys
// pressed (Super first), then both released in the same order. Returns how many of the two
// releases the system accepted (2 when both went through). Main thread.
unsigned OpenSystemEmojiPanel();
