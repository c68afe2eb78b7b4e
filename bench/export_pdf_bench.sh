#!/usr/bin/env bash
# The PDF export against its floor: runs bench/export_pdf_bench.cpp (a
# generated 100-page document with 10 tables and 10 pictures through the PDF
# writer, beside a bare `soffice --convert-to pdf` of the same DOCX with a fresh
# profile). Goal: within 1.15x the floor.
#   BUILD (default build), OSTREL_BENCH_ROUNDS (default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec "${BUILD:-$root/build}/bench/export_pdf_bench"
