#!/bin/sh
# Makes the built-in webcam backgrounds (plain gradients) with ImageMagick 6. The JPEG files are
# kept in the repository; run this again only to change them.
set -eu
cd "$(dirname "$0")"
W=1280
H=720

# Beach: sky over a strip of sea over sand.
convert -size ${W}x400 gradient:'#5d9fd6'-'#cfe6f5' \
        -size ${W}x110 gradient:'#2f8fa3'-'#5fc0c6' \
        -size ${W}x210 gradient:'#e9d9b0'-'#d2b98a' \
        -append -blur 0x2 -strip -quality 85 beach_1_full.jpg

# Dusk: violet to amber with a low, soft sun.
convert -size ${W}x${H} gradient:'#3b2a5c'-'#f0a35e' \
        \( -size 360x360 radial-gradient:'#fff2c8'-'#f0a35e00' \) \
        -geometry +820+330 -composite -strip -quality 85 dusk_1_full.jpg

# Studio: a grey backdrop, lighter in the middle.
convert -size ${W}x${H} radial-gradient:'#c9ccd1'-'#5b6068' -strip -quality 85 studio_1_full.jpg

# Meadow: pale green light over deeper greens.
convert -size ${W}x${H} gradient:'#d8ecc4'-'#4f8a4a' -swirl 25 -strip -quality 85 meadow_1_full.jpg
