#!/usr/bin/env bash
# Gives qpdf --check the PDF of every input of the PDF printer's fuzz corpus:
#   fuzz/check_pdf_corpus.sh [FOLDER...]
# (the corpus of fuzz/run.sh pdf_printer_fuzz and the seeds by default). FUZZ_BIN names a
# built target to use; otherwise it is built into build/fuzz. The status is non-zero when
# qpdf finds fault with any file, and the input that made it is named.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
bin=${FUZZ_BIN:-$src/build/fuzz/pdf_printer_fuzz}
if [ -z "${FUZZ_BIN:-}" ]; then "$src/fuzz/build.sh" pdf_printer_fuzz "$bin"; fi
folders=("$@")
if [ ${#folders[@]} -eq 0 ]; then
    folders=("$src/fuzz/pdf_seeds")
    if [ -d "$src/build/fuzz/pdf_printer_fuzz.corpus" ]; then folders+=("$src/build/fuzz/pdf_printer_fuzz.corpus"); fi
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
checked=0
failed=0
for folder in "${folders[@]}"; do
    for input in "$folder"/*; do
        [ -f "$input" ] || continue
        rm -f "$work"/*.pdf
        # One input at a time, so that a complaint names the input that caused it.
        PDF_FUZZ_OUT=$work "$bin" -runs=1 "$input" >/dev/null 2>&1
        for pdf in "$work"/*.pdf; do
            if ! said=$(qpdf --check "$pdf" 2>&1); then
                echo "check_pdf_corpus.sh: qpdf finds fault with the PDF of $input:" >&2
                echo "$said" | tail -5 >&2
                failed=$((failed + 1))
            fi
            checked=$((checked + 1))
        done
    done
done
echo "check_pdf_corpus.sh: $checked PDFs checked, $failed with faults"
[ "$checked" -gt 0 ] && [ "$failed" -eq 0 ]
