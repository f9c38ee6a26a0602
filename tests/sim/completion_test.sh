#!/bin/bash
# The bash completion of nodesim: options, and rack or capture files after the
# options that take them (rack files: .json and folders).
# usage: completion_test.sh nodesim.bash
set -u
if [[ ! -r /usr/share/bash-completion/bash_completion ]]; then
    echo "bash-completion is missing: install the Debian package bash-completion (scripts/setup does)" >&2
    exit 1
fi
source /usr/share/bash-completion/bash_completion || exit 1
source "$1" || exit 1

dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
touch a.json b.json notes.txt run.pcap
mkdir racks

failed=0
# expect WANT LINE WORD...: the sorted candidates for the last WORD of LINE.
expect() {
    local want=$1 line=$2
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _comp_nodesim nodesim "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
    got=${got% }
    if [[ $got != "$want" ]]; then
        echo "FAIL: \"$line\" completes to \"$got\", expected \"$want\""
        failed=1
    fi
}

expect "--check" "nodesim --ch" nodesim --ch
expect "--delay-ms --drop-replies --drop-requests --duplicate" "nodesim --d" nodesim --d
expect "a.json b.json racks" "nodesim --rack " nodesim --rack ""
expect "a.json" "nodesim --check a" nodesim --check a
expect "a.json b.json racks" "nodesim --rack=" nodesim --rack = ""
expect "a.json b.json racks" "nodesim --check a.json " nodesim --check a.json ""
expect "racks run.pcap" "nodesim --rack a.json --pcap " nodesim --rack a.json --pcap ""
expect "" "nodesim --port " nodesim --port ""

if ((failed == 0)); then echo "nodesim completion: ok"; fi
exit $failed
