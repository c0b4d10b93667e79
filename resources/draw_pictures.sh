#!/usr/bin/env bash
# Draws the two JPEG pictures of this folder with ImageMagick (Debian packages imagemagick and
# fonts-dejavu-core). The pictures are committed, so a build never needs to run this.
set -euo pipefail
cd "$(dirname "$0")"
font_bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

# The default ASX banner, 1024 x 32: a dark blue bar fading to the right, a red rule at the
# bottom, the program's name at the left and what it does beside it.
convert -size 1024x32 -define gradient:direction=east gradient:'#123759'-'#426792' \
  \( -size 1024x32 xc:none -fill '#e34147' -draw 'rectangle 0,30 1023,31' \) -composite \
  -fill '#ffffff' -font "$font_bold" -pointsize 18 -annotate +10+22 'Aircaster' \
  -fill '#d8e2ee' -font "$font" -pointsize 12 -annotate +118+21 'live and recorded audio, streamed' \
  -fill '#ffffff' -font "$font" -pointsize 11 -gravity east -annotate +12+1 'Quillmere' \
  -strip -quality 90 -sampling-factor 4:2:0 asx_banner.jpg

# The splash and About art, 400 x 120: the same colours, larger, with a row of level bars.
convert -size 400x120 gradient:'#123759'-'#2d5584' \
  -fill '#e34147' -draw 'rectangle 0,116 399,119' \
  -fill '#ffffff' -font "$font_bold" -pointsize 34 -annotate +20+58 'Aircaster' \
  -fill '#d8e2ee' -font "$font" -pointsize 14 -annotate +22+86 'Streaming audio server' \
  -fill '#7fb2e5' \
  -draw 'rectangle 300,70 308,100' -draw 'rectangle 314,52 322,100' \
  -draw 'rectangle 328,36 336,100' -draw 'rectangle 342,60 350,100' \
  -draw 'rectangle 356,44 364,100' -draw 'rectangle 370,76 378,100' \
  -strip -quality 90 about_art.jpg
