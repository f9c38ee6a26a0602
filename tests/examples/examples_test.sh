#!/usr/bin/env bash
# Runs the C examples of the development package (direct, buffered) against
# nodesim serving the demo rack: what they print of real nodes and modules,
# their exit status, and their report of a node that does not answer.
# Runs inside scripts/netns-run like every program that opens sockets.
#
# usage: examples_test.sh NODESIM RACK DIRECT BUFFERED VERSION
set -uo pipefail

nodesim=$1 rack=$2 direct=$3 buffered=$4 version=$5
work=$(mktemp -d)
sim_pid=
cleanup() {
  [[ -n "$sim_pid" ]] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Serves the rack on a system-chosen port and sets $port.
exec {sim_out}< <(exec "$nodesim" --rack "$rack" --port 0 2>&1)
sim_pid=$!
if ! read -r -t 20 -u "$sim_out" line || [[ ! "$line" =~ serving.*:([0-9]+)$ ]]; then
  echo "nodesim did not start: ${line:-no output}"
  exit 1
fi
port=${BASH_REMATCH[1]}

# run NAME WANT_STATUS ARGS...: runs an example, keeps its output in $out and $err.
run() {
  local name=$1 want=$2
  shift 2
  local program=$direct
  [[ $name == buffered ]] && program=$buffered
  "$program" "$@" >"$work/out" 2>"$work/err"
  local status=$?
  out=$(<"$work/out") err=$(<"$work/err")
  if ((status != want)); then
    fail "$name $*: exit status $status, want $want"
    printf 'stdout:\n%s\nstderr:\n%s\n' "$out" "$err"
  fi
}

# has WHAT TEXT PATTERN: TEXT holds a line matching the extended regular expression.
has() {
  grep -Eq -- "^$3\$" <<<"$2" || { fail "$1: no line matching '$3' in:"; printf '%s\n' "$2"; }
}

for name in direct buffered; do
  run "$name" 0 --version
  has "$name --version" "$out" "library: NorvaleProtocol $version \\(built against $version\\)"
  run "$name" 0 --help
  has "$name --help" "$out" "usage: $name \\[--port N\\] \\[FIRST \\[LAST\\]\\]"
  run "$name" 2 --port 70000
  run "$name" 2 3 2
  run "$name" 2 1 2 3
done

# Direct mode: the modules of nodes 1 and 2, an input read and an output written
# and read back on each node that has them.
run direct 0 --port "$port" 1 2
has "direct 1 2" "$out" "node 1: 10 modules"
has "direct 1 2" "$out" "  slot 0: type 1 \\(digital input\\)"
has "direct 1 2" "$out" "  slot 5: type 8 \\(digital output\\)"
has "direct 1 2" "$out" "  slot 9: type 0 \\(base\\)"
has "direct 1 2" "$out" "  slot 0: digital input reads 0x[0-9A-F]{2}"
has "direct 1 2" "$out" "  slot 5: digital output written 0x05, reads back 0x05"
has "direct 1 2" "$out" "node 2: 9 modules"
has "direct 1 2" "$out" "  slot 1: type 16 \\(analog input\\)"
has "direct 1 2" "$out" "  slot 8: type 128 \\(panel\\)"
has "direct 1 2" "$out" "  slot 0: digital output written 0x05, reads back 0x05"
[[ -z "$err" ]] || fail "direct 1 2 wrote to stderr: $err"

# A node that does not answer: the library's error record names the reason, the
# nodes that answered are still served, and the exit status is 1.
run direct 1 --port "$port" 7 8
has "direct 7 8" "$out" "node 7: 4 modules"
has "direct 7 8" "$err" \
  'direct: NV_QueryNode failed for node 8: error 40965 \(0xA005\) "Error socket receive timeout occurred\." in level0, line [0-9]+'

# Buffered mode: two update cycles over nodes 1 and 2; outputs read back what
# the first cycle wrote, the analog inputs hold the rack's constant channels.
run buffered 0 --port "$port" 1 2
has "buffered 1 2" "$out" "node 1:"
has "buffered 1 2" "$out" "  slot 0: digital input 0x[0-9A-F]{2}"
has "buffered 1 2" "$out" "  slot 5: digital output reads back 0x0A"
has "buffered 1 2" "$out" "node 2:"
has "buffered 1 2" "$out" "  slot 0: digital output reads back 0x0A"
has "buffered 1 2" "$out" "  slot 2: analog input 1000 [0-9]+ [0-9]+ 32768"
has "buffered 1 2" "$out" \
  "  slot 4: analog input 0 4096 8192 12288 16384 20480 24576 28672 32768 36864 40960 45056 49152 53248 57344 61440"
[[ -z "$err" ]] || fail "buffered 1 2 wrote to stderr: $err"

run buffered 1 --port "$port" 200
has "buffered 200" "$err" \
  'buffered: NV_QueryNode failed for node 200: error 40965 \(0xA005\) "Error socket receive timeout occurred\." in level0'
[[ -z "$out" ]] || fail "buffered 200 printed a node: $out"

exit $failed
