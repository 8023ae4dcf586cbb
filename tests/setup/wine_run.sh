#!/bin/sh
# cmake/wine-run's one retry, against a stub wine: a GoogleTest test that
# passed and then died by SIGSEGV in Wine's exit is run once more; a test
# that failed, crashed before it passed, or ended with the program's own
# fault status, and any program that is not a GoogleTest test, is not.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin" "$tmp/prefix"
: >"$tmp/prefix/system.reg"
printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/wineserver"
cp "$tmp/bin/wineserver" "$tmp/bin/wineboot"
# The stub: each call adds a line to calls; STUB names what the first call
# prints and how it ends (later calls pass), or every call's with "always".
cat >"$tmp/bin/wine" <<'STUB'
#!/bin/sh
echo call >>"$CALLS"
first=1
[ "$(wc -l <"$CALLS")" -eq 1 ] || first=0
case $STUB in always-*) first=1 ;; esac
if [ "$first" -eq 0 ]; then printf '[  PASSED  ] 1 test.\r\n'; exit 0; fi
case $STUB in
  *passed-segv) printf '[  PASSED  ] 1 test.\r\n'; kill -SEGV $$ ;;
  skipped-segv) printf '[  PASSED  ] 0 tests.\r\n[  SKIPPED ] 1 test\r\n'; kill -SEGV $$ ;;
  failed-segv) printf '[  FAILED  ] 1 test\r\n[  PASSED  ] 0 tests.\r\n'; kill -SEGV $$ ;;
  running-segv) printf '[ RUN      ] a.b\r\n'; kill -SEGV $$ ;;
  passed-fault) printf '[  PASSED  ] 1 test.\r\n'; exit 5 ;;
esac
STUB
chmod +x "$tmp/bin/"*
failures=0
check() { # STUB ARG EXPECTED_STATUS EXPECTED_CALLS
  rm -f "$tmp/calls"
  status=0
  CALLS=$tmp/calls STUB=$1 PATH="$tmp/bin:$PATH" \
    "$root/cmake/wine-run" "$tmp/prefix" test.exe "$2" >"$tmp/out" 2>&1 || status=$?
  calls=$(wc -l <"$tmp/calls")
  if [ "$status" -ne "$3" ] || [ "$calls" -ne "$4" ]; then
    echo "FAIL: $1 $2: status $status, $calls calls; expected status $3, $4 calls"
    cat "$tmp/out"
    failures=$((failures + 1))
  fi
}
check passed-segv --gtest_filter=a.b 0 2
check skipped-segv --gtest_filter=a.b 0 2
check always-passed-segv --gtest_filter=a.b 139 2
check failed-segv --gtest_filter=a.b 139 1
check running-segv --gtest_filter=a.b 139 1
check passed-fault --gtest_filter=a.b 5 1
check passed-segv --gtest_list_tests 139 1
[ "$failures" -eq 0 ]
echo "wine-run retries only Wine's death after a test passed"
