#!/usr/bin/env bash
# The office runtime's inspect script against its floor, in the same run.
#
# A generated 50-page Word document (python-docx) is inspected by
# resources/office-runtime-oss/python/render_inspect.py (package check,
# layout, LibreOffice to PDF in a fresh private profile, pdftoppm at 96 dpi),
# and, as the floor, converted by the bare `soffice --headless --convert-to pdf`
# with a fresh profile followed by `pdftoppm -png -r 96` of the same file.
# Goal: the script within 1.25x the floor. Prints the median of the rounds.
#   ROUNDS (default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/ostrel-render-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
rounds=${ROUNDS:-3}
mkdir -p "$work/final"
/usr/bin/python3 - "$work/final/report.docx" <<'PY'
import sys
import docx
doc = docx.Document()
for page in range(50):
    doc.add_heading(f"Section {page + 1}", 1)
    for paragraph in range(6):
        doc.add_paragraph(f"Paragraph {paragraph + 1} of section {page + 1}. " * 12)
    doc.add_page_break()
doc.save(sys.argv[1])
PY

now() { date +%s.%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ours=() floor=()
for ((i = 0; i < rounds; i++)); do
  rm -rf "$work/qa" "$work/preview" "$work/layout" "$work/floor"
  mkdir -p "$work/qa" "$work/preview" "$work/layout" "$work/floor/out"
  start=$(now)
  OFFICE_WORKSPACE_DIR="$work" OFFICE_FINAL_PATH="$work/final/report.docx" OFFICE_QA_DIR="$work/qa" \
    OFFICE_PREVIEW_DIR="$work/preview" OFFICE_LAYOUT_DIR="$work/layout" OFFICE_ARTIFACT_TYPE=docx \
    /usr/bin/python3 "$root/resources/office-runtime-oss/python/render_inspect.py"
  ours+=("$(echo "$(now) - $start" | bc)")
  pages=$(ls "$work/preview" | grep -c '^page-' || true)

  start=$(now)
  HOME="$work/floor" soffice --headless --norestore -env:UserInstallation="file://$work/floor/profile" \
    --convert-to pdf --outdir "$work/floor/out" "$work/final/report.docx" >/dev/null 2>&1
  pdftoppm -png -r 96 "$work/floor/out/report.pdf" "$work/floor/page"
  floor+=("$(echo "$(now) - $start" | bc)")
done
o=$(printf '%s\n' "${ours[@]}" | median)
f=$(printf '%s\n' "${floor[@]}" | median)
echo "pages=$pages ours_s=$o floor_s=$f ratio=$(echo "scale=3; $o / $f" | bc)"
