#!/usr/bin/env bash
# Makes the seven startup clips in public/startup: 1280x720, 5.1 s, H.264 (main profile) with AAC
# sound in MP4, which both WebKitGTK (GStreamer with its libav plugins) and Chromium decode.
# Each is a slow colour drift with a soft chord that fades out. Needs ffmpeg (Debian's package).
# The clips are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")/.."
out=public/startup
mkdir -p "$out"
# c0 c1 c2 and the chord's three frequencies, per clip.
clips=(
  "0x1e1b4b 0x6366f1 0x050508 220 277 330"
  "0x052e16 0x10b981 0x030306 196 247 294"
  "0x3b0764 0xa855f7 0x050508 233 294 349"
  "0x0c4a6e 0x38bdf8 0x030306 262 330 392"
  "0x431407 0xf97316 0x050508 175 220 262"
  "0x4c0519 0xf43f5e 0x030306 208 262 311"
  "0x1f2937 0xe5e7eb 0x050508 247 311 370"
)
for i in "${!clips[@]}"; do
  read -r c0 c1 c2 f1 f2 f3 <<<"${clips[$i]}"
  n=$((i + 1))
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "gradients=s=1280x720:d=5.1:r=24:c0=$c0:c1=$c1:c2=$c2:nb_colors=3:speed=0.015:seed=$n,fade=t=in:d=0.6,fade=t=out:st=4.3:d=0.8" \
    -f lavfi -i "sine=f=$f1:d=5.1" -f lavfi -i "sine=f=$f2:d=5.1" -f lavfi -i "sine=f=$f3:d=5.1" \
    -filter_complex "[1][2][3]amix=inputs=3,volume=0.5,afade=t=in:d=0.4,afade=t=out:st=3.9:d=1.2[a]" \
    -map 0:v -map "[a]" \
    -c:v libx264 -preset veryslow -crf 30 -pix_fmt yuv420p -profile:v main -movflags +faststart \
    -c:a aac -b:a 48k -ac 2 -shortest "$out/startup-$n.mp4"
done
ls -l "$out"
