#!/usr/bin/env bash
# Writes the PDF fixtures of the PDF text tests: each is written as plain PDF
# objects, then qpdf rewrites it with a correct cross-reference table (and
# encrypts the two encrypted ones). Run from anywhere; needs qpdf.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# qpdf rebuilds the cross-reference table the hand-written objects lack (it
# warns about that, and exits 3 for warnings).
rewrite() {
  qpdf --deterministic-id --warning-exit-0 "$1" "$2" 2>/dev/null
}

# A PDF whose pages show the given texts in Helvetica ("" for a page without text).
text_pdf() {
  local out=$1
  shift
  local count=$#
  local kids="" objects="" n=4
  for text in "$@"; do
    kids+="$n 0 R "
    local content=""
    [[ -n $text ]] && content="BT /F1 24 Tf 72 720 Td ($text) Tj ET"
    objects+="$n 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents $((n + 1)) 0 R >> endobj
$((n + 1)) 0 obj << /Length ${#content} >> stream
$content
endstream endobj
"
    n=$((n + 2))
  done
  printf '%%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [%s] /Count %d >> endobj\n3 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n%strailer << /Root 1 0 R /Size %d >>\n%%%%EOF\n' \
    "$kids" "$count" "$objects" "$n" > "$tmp/raw.pdf"
  rewrite "$tmp/raw.pdf" "$out"
}

# One page in a composite (Type0) font with the given encoding, whose two
# glyphs map to "Hi" through a small ToUnicode CMap.
type0_pdf() {
  local out=$1 encoding=$2 extra=${3:-} ordering=${4:-Identity}
  local cmap="/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange 2 beginbfchar <0001> <0048> <0002> <0069> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end"
  local content="BT /F1 24 Tf 72 720 Td <00010002> Tj ET"
  printf '%%PDF-1.4
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [4 0 R] /Count 1 >> endobj
3 0 obj << /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding %s /DescendantFonts [6 0 R] /ToUnicode 7 0 R >> endobj
4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >> endobj
5 0 obj << /Length %d >> stream
%s
endstream endobj
6 0 obj << /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) /Ordering (%s) /Supplement 0 >> /DW 500 >> endobj
7 0 obj << /Length %d >> stream
%s
endstream endobj
%strailer << /Root 1 0 R /Size 9 >>
%%%%EOF
'  "$encoding" "${#content}" "$content" "$ordering" "${#cmap}" "$cmap" "$extra" > "$tmp/raw.pdf"
  rewrite "$tmp/raw.pdf" "$out"
}

text_pdf two_pages.pdf "First page" "Second page"
text_pdf blank_middle.pdf "A" "" "B"
text_pdf empty_text.pdf ""
type0_pdf type0_identity_h.pdf /Identity-H
type0_pdf type0_identity_v.pdf /Identity-V
type0_pdf type0_unigb.pdf /UniGB-UCS2-H "" GB1
type0_cmap_stream="8 0 obj << /Type /CMap /CMapName /Custom-H /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /UseCMap /Identity-H /Length 0 >> stream

endstream endobj
"
type0_pdf type0_cmap_stream.pdf "8 0 R" "$type0_cmap_stream"
qpdf --encrypt "" owner-secret 256 --extract=y -- two_pages.pdf owner_only.pdf
qpdf --encrypt user-secret owner-secret 256 -- two_pages.pdf user_password.pdf
head -c 200 two_pages.pdf > truncated.pdf
