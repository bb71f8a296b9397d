#!/bin/sh
# Runs the FAT image fuzzer for longer than the test suite does: fuzz/run.sh with a time
# (default 600 seconds) and a number of parallel jobs (default 2). Prints libFuzzer's last
# figures; any crashing input lands in tests/gemb/fixtures/fat/.
here=$(cd "$(dirname "$0")/.." && pwd)
exec "$here/fuzz/run.sh" "${1:-600}" "${2:-2}"
