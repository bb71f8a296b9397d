#!/usr/bin/env bash
# Gives qpdf --check the PDF of every input of the PDF printer's fuzz corpus:
#   fuzz/check_pdf_corpus.sh [FOLDER...]
# (the seeds and the corpus of fuzz/run.sh pdf_printer_fuzz by default). FUZZ_BIN names a
# built target to use; otherwise it is built into build/fuzz. The status is non-zero when
# qpdf finds fault with any file; the input that made it is copied into FINDINGS
# (build/fuzz/findings/pdf_printer_fuzz by default).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
bin=${FUZZ_BIN:-$src/build/fuzz/pdf_printer_fuzz}
findings=${FINDINGS:-$src/build/fuzz/findings/pdf_printer_fuzz}
if [ -z "${FUZZ_BIN:-}" ]; then "$src/fuzz/build.sh" pdf_printer_fuzz "$bin"; fi
folders=("$@")
if [ ${#folders[@]} -eq 0 ]; then
    folders=("$src/fuzz/pdf_seeds")
    if [ -d "$src/build/fuzz/pdf_printer_fuzz.corpus" ]; then folders+=("$src/build/fuzz/pdf_printer_fuzz.corpus"); fi
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One run over every input (-runs=0 only reads the folders), writing each PDF beside the
# bytes that made it.
PDF_FUZZ_OUT=$work "$bin" -runs=0 "$work" "${folders[@]}" >"$work/run.log" 2>&1 || {
    tail -20 "$work/run.log" >&2
    exit 1
}
checked=0
failed=0
for pdf in "$work"/*.pdf; do
    [ -f "$pdf" ] || continue
    checked=$((checked + 1))
    if ! said=$(qpdf --check "$pdf" 2>&1); then
        mkdir -p "$findings"
        cp "${pdf%.pdf}.prn" "$findings/qpdf-$(basename "${pdf%.pdf}").prn"
        echo "check_pdf_corpus.sh: qpdf finds fault with a PDF; its input is $findings/qpdf-$(basename "${pdf%.pdf}").prn:" >&2
        echo "$said" | tail -5 >&2
        failed=$((failed + 1))
    fi
done
echo "check_pdf_corpus.sh: $checked PDFs checked, $failed with faults"
[ "$checked" -gt 0 ] && [ "$failed" -eq 0 ]
