#!/bin/sh
# Draws the stand-in community API's sample pictures (our own artwork: skies, hills and blocky
# ground). The files are kept in images/; run again only to change them. Needs ImageMagick with
# WebP support.
set -eu
cd "$(dirname "$0")/images"
convert=/usr/bin/convert

# scene NAME WIDTH HEIGHT SKY_TOP SKY_BOTTOM SUN HILL_FAR HILL_NEAR GROUND SEED
scene() {
    name=$1 w=$2 h=$3 top=$4 bottom=$5 sun=$6 far=$7 near=$8 ground=$9 seed=${10}
    hill_far="0,$((h * 62 / 100)) $((w * 18 / 100)),$((h * 44 / 100)) $((w * 37 / 100)),$((h * 58 / 100)) $((w * 58 / 100)),$((h * 38 / 100)) $((w * 81 / 100)),$((h * 55 / 100)) $w,$((h * 46 / 100)) $w,$h 0,$h"
    hill_near="0,$((h * 74 / 100)) $((w * 25 / 100)),$((h * 64 / 100)) $((w * 52 / 100)),$((h * 72 / 100)) $((w * 76 / 100)),$((h * 62 / 100)) $w,$((h * 70 / 100)) $w,$h 0,$h"
    block=$((h / 18))
    blocks=""
    x=0
    i=0
    while [ "$x" -lt "$w" ]; do
        top_row=$((h - block * (1 + (i * 7 + seed) % 3)))
        blocks="$blocks rectangle $x,$top_row $((x + block - 1)),$h"
        x=$((x + block))
        i=$((i + 1))
    done
    $convert -size "${w}x${h}" "gradient:$top-$bottom" \
        \( -size "${w}x${h}" -seed "$seed" plasma:fractal -blur 0x18 -colorspace Gray \) \
        -compose soft-light -composite \
        -fill "$sun" -draw "circle $((w * 72 / 100)),$((h * 30 / 100)) $((w * 72 / 100 + h / 9)),$((h * 30 / 100))" \
        -fill "$far" -draw "polygon $hill_far" \
        -fill "$near" -draw "polygon $hill_near" \
        -fill "$ground" -draw "$blocks" \
        -strip -quality 70 -define png:compression-level=9 $( [ "${name##*.}" = png ] && echo -colors 48 ) "$name"
}

# The login pictures are stored as the community API stores an uploaded one: a JPEG named by its
# identifier, 24 hexadecimal digits (dusk, dawn and archipelago, in this order).
scene 6740a1c2e8f4b91d3a5c0e71.jpg 1280 720 '#1b1640' '#c0567a' '#ffd27a' '#3a2455' '#231836' '#140f22' 11
scene 6740a1c2e8f4b91d3a5c0e72.jpg 1280 720 '#0d2b4f' '#7fc4e8' '#fff3c4' '#2f5a6b' '#1d3a45' '#10222a' 23
scene 6740a1d8e8f4b91d3a5c0e73.jpg 1280 720 '#10314a' '#2bb5a0' '#e8fff6' '#1f5b58' '#143d3b' '#0b2422' 37
scene accueil.webp 960 400 '#241b5c' '#6b5cff' '#ffe08a' '#362a7a' '#251c56' '#171238' 41
scene saison-1.webp 640 360 '#12204a' '#4f7cff' '#ffe7a0' '#243a7a' '#182a5a' '#0e1a3a' 3
scene saison-2.webp 640 360 '#0e2f3a' '#2bb5a0' '#fff7c2' '#1d5450' '#133b38' '#0a2523' 5
scene saison-3.webp 640 360 '#1a3550' '#7fd3ff' '#ffffff' '#8fb8d6' '#5f8cb0' '#dfeef8' 7
scene saison-4.webp 640 360 '#4a1f12' '#ffb347' '#fff1c1' '#7a3b1c' '#552812' '#33180b' 13
scene saison-5.webp 640 360 '#0b0820' '#a06bff' '#111111' '#2a1b4f' '#1c1236' '#100a22' 17
scene candidatures.webp 640 360 '#1d1a4f' '#e2557c' '#ffd27a' '#3b2760' '#29194a' '#170e2c' 19
scene creatif.webp 640 360 '#14381f' '#8fd16a' '#fffbd0' '#2e6b34' '#1f4d25' '#123018' 29
scene launcher.webp 640 360 '#15152e' '#4f7cff' '#9fe1ff' '#25255a' '#1a1a44' '#10102a' 31
scene projection.webp 640 360 '#200b2e' '#ff6b9a' '#ffe3f0' '#3d1550' '#2a0e38' '#180822' 43
scene reglement.webp 640 360 '#2b2b2b' '#8a8fa8' '#ffffff' '#44475a' '#33354a' '#202230' 47
scene portrait-tharwen.webp 640 360 '#0b0820' '#a06bff' '#ffd27a' '#2a1b4f' '#1c1236' '#100a22' 53
scene staff.webp 640 360 '#2a1d0b' '#d9a441' '#fff4d6' '#5a3d14' '#3e2a0e' '#241808' 59
scene finale-eclipse.png 320 180 '#0b0820' '#a06bff' '#111111' '#2a1b4f' '#1c1236' '#100a22' 61
