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

# The rest of the camera page's set: two-stop gradients, vertical unless said otherwise, with a
# soft light where a room would have a window. Arguments: name, top colour, bottom colour.
simple() {
  convert -size ${W}x${H} gradient:"$2"-"$3" -strip -quality 85 "$1_full.jpg"
}
lit() {
  convert -size ${W}x${H} gradient:"$2"-"$3" \
          \( -size 420x420 radial-gradient:'#fffbe8c0'-'#fffbe800' \) \
          -geometry +"$4"+120 -composite -strip -quality 85 "$1_full.jpg"
}
simple beach_2 '#7fc4e8' '#e6cf9c'
lit dev_desk '#2b3440' '#6b7785' 760
simple duck_1 '#fff3b0' '#f2c230'
simple duck_2 '#bfe6f7' '#f6d55c'
simple duck_3 '#ffe9c7' '#e59b3a'
simple futuristic_room_1 '#0f1d3a' '#2fb7d8'
simple futuristic_room_2 '#1b0f3a' '#c23fd8'
simple futuristic_room_3 '#0c2a2a' '#3fe0b0'
lit lounge '#6a4a3a' '#c9a27c' 160
convert -size ${W}x${H} gradient:'#9cc3e6'-'#3d5a48' -swirl 15 -strip -quality 85 mountain_full.jpg
lit office '#dfe4ea' '#8a95a3' 820
lit room_1 '#efe6da' '#b8a690' 120
lit room_2 '#e3ece6' '#93a89a' 700
lit room_3 '#ece4ef' '#a493ad' 420
lit room_4 '#f1ebe0' '#c2a67e' 860
lit room_5 '#dde6ef' '#7f93a8' 260
lit room_6 '#f4e3dc' '#b88473' 560
