#!/usr/bin/env bash
# Memory exhaustion at every point: the tool built with an operator new that
# fails at the N-th call is run for N = 1, 2, ... until a run no longer
# reaches the N-th allocation, once with only that call failing and once
# with it and every later one failing.
# Usage: alloc_faults.sh ZOLVA_FAILALLOC
zolva=$1
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"

dir=$work/run
mkdir "$dir"
make_input "$dir" 10000
cp "$work/saved.vlx" "$dir/in.bin.vlx"

# What a run may say on stderr after an injected failure, besides its usual
# outcome: the captured allocation failure, or the fixed lines for when not
# even that report can be made.
bad_alloc='quil::StdExternException [zolva/main.cpp:N], typeName="St9bad_alloc", message: std::bad_alloc'
no_report='zolva: out of memory while reporting a failure'
no_start='zolva: out of memory at start-up'
usage=$'zolva c file.ext\nzolva d file.ext.vlx'

# The outcome of a run that no allocation failure touched: exit code,
# stderr, output file and its full content.
usual() {
  want_rc=0 want_err='' out='' full=''
  case $1 in
  encode) out=in.bin.vlx full=$work/saved.vlx ;;
  decode) out=in.bin.vlx.orig full=$work/saved.bin ;;
  missing)
    want_rc=2
    want_err=$(file_report "$file_src" '45:"No such file or directory"' missing "Can't open file")
    ;;
  usage | noargs) want_rc=1 want_err=$usage ;;
  esac
}

declare -A args=([encode]="c in.bin" [decode]="d in.bin.vlx" [missing]="c missing"
  [usage]="x in.bin" [noargs]="")
total=0
declare -A seen=()
for mode in once from; do
  for scenario in encode decode missing usage noargs; do
    usual $scenario
    n=0
    while :; do
      n=$((n + 1))
      case_name="$scenario, $mode, allocation $n"
      cases=$((cases + 1))
      rm -f "$work/mark" "$dir/in.bin.vlx.orig"
      [ $scenario = decode ] || rm -f "$dir/in.bin.vlx"
      # shellcheck disable=SC2086
      (cd "$dir" && ZOLVA_FAIL_ALLOC_AT=$n ZOLVA_FAIL_ALLOC_MODE=$mode \
        ZOLVA_FAIL_ALLOC_MARK="$work/mark" timeout 60 "$zolva" ${args[$scenario]} \
        >"$work/stdout" 2>"$work/stderr")
      rc=$?
      got=$(normalize "$work/stderr")
      cmp -s "$dir/in.bin" "$work/saved.bin" || bad "input changed"
      [ $scenario != encode ] || cp "$work/saved.vlx" "$dir/in.bin.vlx"
      if [ -e "$work/mark" ]; then
        case $got in
        "$bad_alloc" | "$no_report" | "$no_start") seen[$got]=$((${seen[$got]:-0} + 1)) ;;
        *) seen[usual outcome]=$((${seen[usual outcome]:-0} + 1)) ;;
        esac
      fi
      if [ "$rc" = "$want_rc" ] && [ "$got" = "$want_err" ]; then
        [ -z "$out" ] || cmp -s "$dir/$out" "$full" || bad "usual exit but wrong output"
      elif [ ! -e "$work/mark" ]; then
        bad "no failure injected, yet exit $rc and stderr [$got]"
      elif [ "$rc" != 2 ]; then
        bad "exit $rc; stderr [$got]"
      elif [ "$got" != "$bad_alloc" ] && [ "$got" != "$no_report" ] && [ "$got" != "$no_start" ]; then
        bad "report [$got]"
      elif [ -n "$out" ] && [ -e "$dir/$out" ] && ! is_prefix "$dir/$out" "$full"; then
        bad "output is not a prefix of the full result"
      fi
      [ -e "$work/mark" ] || break
      [ $n -lt 10000 ] || { bad "no end of allocations"; break; }
    done
    points=$((n - 1))
    total=$((total + points))
    echo "$scenario ($mode): $points allocation points"
  done
done
echo "allocation points reached in all: $total"
for outcome in "${!seen[@]}"; do echo "  ${seen[$outcome]} x $outcome"; done
finish
