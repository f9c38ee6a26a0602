#!/usr/bin/env bash
# Captures a query, a digital read and a refused read with nodesim --pcap, then
# checks what tshark decodes from the capture with the dissector the build wrote
# (build-dir/contrib/wireshark/norv.lua).
# Runs inside scripts/netns-run like every program that opens sockets.
#
# usage: dissector_test.sh NODESIM NVCTL RACK DISSECTOR WORK_DIR
set -uo pipefail

nodesim=$1 nvctl=$2 rack=$3 dissector=$4 work=$5
if ! tshark --version >/dev/null 2>&1; then
  echo "tshark is missing: install the Debian package tshark (scripts/setup does)"
  exit 1
fi

failed=0
fail() { echo "FAIL: $*"; failed=1; }

rm -rf "$work"
mkdir -p "$work"
sim_pid=
stop_sim() {
  [[ -n "$sim_pid" ]] || return 0
  kill -TERM "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  sim_pid=
}
trap stop_sim EXIT

# start_sim PCAP [nodesim options]: serves the rack on a system-chosen port, sets $port.
start_sim() {
  local pcap=$1
  shift
  exec {sim_out}< <(exec "$nodesim" --rack "$rack" --port 0 --pcap "$pcap" "$@" 2>&1)
  sim_pid=$!
  local line
  if ! read -r -t 20 -u "$sim_out" line || [[ ! "$line" =~ serving.*:([0-9]+)$ ]]; then
    echo "nodesim did not start: ${line:-no output}"
    exit 1
  fi
  port=${BASH_REMATCH[1]}
}

nv() { "$nvctl" --port "$port" --timeout 500 "$@" >>"$work/nvctl.log" 2>&1; }

# decode PCAP FIELD...: one line per NORV frame, fields separated by '|'.
decode() {
  local pcap=$1
  shift
  local args=()
  for field in "$@"; do args+=(-e "$field"); done
  tshark -n -r "$pcap" -X "lua_script:$dissector" -o "norv.port:$port" -Y norv \
    -T fields -E separator='|' -E occurrence=a "${args[@]}" 2>"$work/tshark.err"
}

expect() {  # expect WHAT WANT GOT
  if [[ "$2" != "$3" ]]; then
    fail "$1"
    echo "  want: $2"
    echo "  got:  $3"
  fi
}

# 1. A query of node 1, a read of its 8-point input module (query, then read) and
#    a read of a position it does not have (refused: module not present).
start_sim "$work/traffic.pcap"
nv query 1 || fail "nvctl query 1"
nv di 1 0 || fail "nvctl di 1 0"
nv --retries 1 di 1 9 --type 1 && fail "nvctl di 1 9 should have been refused"
stop_sim

fields=(frame.number norv.reply norv.node norv.count norv.item.slot norv.item.type norv.item.command
        norv.item.command_name norv.item.status norv.item.nak_status norv.item.length norv.query.modules
        norv.request_in)
mapfile -t rows < <(decode "$work/traffic.pcap" "${fields[@]}")
printf '%s\n' "${rows[@]}" >"$work/decoded.txt"
if ((${#rows[@]} != 8)); then
  fail "expected 8 NORV frames, tshark decoded ${#rows[@]} (see $work/decoded.txt, $work/tshark.err)"
  cat "$work/decoded.txt" "$work/tshark.err"
  exit 1
fi
# Frame, reply (0/1), node, items, slot, type, command, name, status, NAK status, length, modules, request in.
q='255|0|254|Query node'
expect "query request"       "1|0|1|1|$q|||0||"                         "${rows[0]}"
expect "query reply"         "2|1|1|1|$q|6||34|10|1"                    "${rows[1]}"
expect "second query"        "3|0|1|1|$q|||0||"                         "${rows[2]}"
expect "second query reply"  "4|1|1|1|$q|6||34|10|3"                    "${rows[3]}"
expect "digital read"        "5|0|1|1|0|1|16|Read inputs|||0||"         "${rows[4]}"
expect "digital read reply"  "6|1|1|1|0|1|16|Read inputs|6||1||5"       "${rows[5]}"
expect "refused read"        "7|0|1|1|9|1|16|Read inputs|||0||"         "${rows[6]}"
expect "refusal"             "8|1|1|1|9|1|16|Read inputs|21|3|1||7"     "${rows[7]}"

# Sequence numbers pair each reply with its request.
mapfile -t seqs < <(decode "$work/traffic.pcap" norv.sequence)
for i in 0 2 4 6; do
  expect "sequence of reply $((i + 2))" "${seqs[i]}" "${seqs[i + 1]}"
done
# Two-pass: the requests name their replies.
mapfile -t responses < <(tshark -n -2 -r "$work/traffic.pcap" -X "lua_script:$dissector" -o "norv.port:$port" \
  -Y 'norv.reply == 0' -T fields -e norv.response_in 2>>"$work/tshark.err")
expect "responses of the requests" "2 4 6 8" "${responses[*]}"
# The refusal's text, the query reply's module list and the info column.
details=$(tshark -n -r "$work/traffic.pcap" -X "lua_script:$dissector" -o "norv.port:$port" -V -Y 'frame.number == 8' \
  2>>"$work/tshark.err")
grep -qF 'Refusal status: Module not present. (3)' <<<"$details" || fail "refusal text missing:"$'\n'"$details"
grep -qF 'Status: NAK (21)' <<<"$details" || fail "NAK status name missing"
info=$(tshark -n -r "$work/traffic.pcap" -X "lua_script:$dissector" -o "norv.port:$port" -Y 'frame.number == 2' \
  -T fields -e _ws.col.Info -e norv.query.module_type -E occurrence=a 2>>"$work/tshark.err")
expect "query reply info and module types" \
  $'Reply node 1 seq 0: Query node ACK\t1,2,3,4,5,8,9,10,11,0' "$info"

# 2. Replies cut short: the total length does not add up and the item runs past the end.
start_sim "$work/truncated.pcap" --truncate 20
nv --retries 1 query 1 && fail "a query answered by a cut reply should fail"
stop_sim
experts=$(tshark -n -r "$work/truncated.pcap" -X "lua_script:$dissector" -o "norv.port:$port" \
  -Y 'norv.length_mismatch && norv.item_truncated && norv.reply' -T fields -e frame.number 2>>"$work/tshark.err")
expect "expert info on the cut reply" "2" "$experts"

if ((failed)); then
  echo "--- decoded frames"; cat "$work/decoded.txt"
  echo "--- tshark stderr"; cat "$work/tshark.err"
  exit 1
fi
echo "dissector decoded the capture as expected"
