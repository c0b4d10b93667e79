#!/usr/bin/env bash
# Draws the JPEG and PNG pictures of this folder with ImageMagick (Debian packages imagemagick and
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

# The program's icon at 32 x 32 and 16 x 16: a blue tile with a red signal dot and two white
# waves, the same colours as the art; drawn large and scaled down.
convert -size 128x128 xc:none \
  -fill '#2d5584' -stroke '#123759' -strokewidth 4 -draw 'roundrectangle 2,2 125,125 20,20' \
  -fill none -stroke '#ffffff' -strokewidth 10 \
  -draw 'ellipse 64,86 50,50 220,320' -draw 'ellipse 64,86 24,24 220,320' \
  -stroke none -fill '#e34147' -draw 'circle 64,86 64,98' \
  /tmp/aircaster_icon_128.png
for size in 32 16; do
  convert /tmp/aircaster_icon_128.png -resize ${size}x${size} -strip icon_${size}.png
done
rm -f /tmp/aircaster_icon_128.png

# The toolbar's pictures, 22 x 24 each: a cog (Settings), a question mark (Help), a globe
# (Connect).
convert -size 22x24 xc:none -fill '#5a6f86' -stroke '#2f3e50' -strokewidth 1 \
  -draw 'circle 11,12 11,4' -fill none -stroke '#5a6f86' -strokewidth 3 \
  -draw 'line 11,1 11,23' -draw 'line 0,12 22,12' -draw 'line 3,4 19,20' -draw 'line 19,4 3,20' \
  -fill '#eef2f6' -stroke '#2f3e50' -strokewidth 1 -draw 'circle 11,12 11,9' \
  -strip toolbar_settings.png
convert -size 22x24 xc:none -fill '#2d72c4' -stroke '#18467f' -strokewidth 1 \
  -draw 'circle 11,12 11,2' -fill '#ffffff' -stroke none -font "$font_bold" -pointsize 15 \
  -gravity center -annotate +0+1 '?' -strip toolbar_help.png
convert -size 22x24 xc:none -fill '#3c9a5f' -stroke '#1f5c37' -strokewidth 1 \
  -draw 'circle 11,12 11,2' -fill none -stroke '#e8f4ec' -strokewidth 1 \
  -draw 'ellipse 11,12 4,10 0,360' -draw 'line 1,12 21,12' -draw 'line 3,7 19,7' \
  -draw 'line 3,17 19,17' -strip toolbar_connect.png

# The podcast cover, 1400 x 1400 (the smallest square podcast directories take): the art's
# blue with the red rule, the program's name, and the icon's signal waves drawn large. Each
# wave is a chain of dots along its arc, which draws the same with every version of convert.
wave() {  # centre x, centre y, radius, dot radius
  awk -v cx="$1" -v cy="$2" -v r="$3" -v d="$4" 'BEGIN {
    for (a = 220; a <= 320; a += 0.5) {
      t = a * 3.14159265 / 180; x = cx + r * cos(t); y = cy + r * sin(t)
      printf "circle %.1f,%.1f %.1f,%.1f ", x, y, x + d, y } }'
}
convert -size 1400x1400 gradient:'#123759'-'#2d5584' \
  -fill '#e34147' -draw 'rectangle 0,1340 1399,1399' \
  -fill '#ffffff' -draw "$(wave 700 880 420 30)" -draw "$(wave 700 880 220 30)" \
  -fill '#e34147' -draw 'circle 700,880 700,960' \
  -fill '#ffffff' -font "$font_bold" -pointsize 170 -gravity north -annotate +0+140 'Aircaster' \
  -fill '#d8e2ee' -font "$font" -pointsize 64 -gravity south -annotate +0+150 'live and recorded audio' \
  -strip -quality 88 -sampling-factor 4:2:0 cover.jpg
