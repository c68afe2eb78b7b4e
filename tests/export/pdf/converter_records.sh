#!/bin/sh
# A converter that records its arguments beside the marker folder named by
# RECORD_DIR, then writes a small PDF where --outdir says.
out=""
prev=""
for a in "$@"; do
  printf '%s\n' "$a" >> "$RECORD_DIR/args"
  if [ "$prev" = "--outdir" ]; then out="$a"; fi
  prev="$a"
done
printf '%%PDF-1.4\n%% recorded\n' > "$out/in.pdf"
