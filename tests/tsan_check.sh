#!/bin/sh
# Runs one test under ThreadSanitizer's watch: usage tsan_check.sh FOLDER
# COMMAND... Every instrumented program the test starts writes its reports
# into FOLDER (TSAN_OPTIONS log_path=FOLDER/report, one file per process), and
# the test fails when any report is there, also from a program the test
# killed or whose standard error it never read.
set -u
reports=$1
shift
rm -rf "$reports"
mkdir -p "$reports"
"$@"
status=$?
found=0
for report in "$reports"/report.*; do
    [ -e "$report" ] || continue
    found=1
    echo "---- ThreadSanitizer, $(basename "$report"):"
    cat "$report"
done
if [ "$found" -ne 0 ]; then
    echo "ThreadSanitizer reported the above (suppressions: tests/tsan.supp)" >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
