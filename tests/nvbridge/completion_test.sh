#!/bin/bash
# The bash completion of nvbridge: sources bash-completion and the script, then
# completes a few command lines as bash would and checks the candidates.
# shellcheck source=../support/completion.sh
source "$(dirname "$0")/../support/completion.sh" "$1" _nvbridge

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/rack.json" "$scratch/notes.txt"
cd "$scratch" || exit 1

expect "nvbridge --pa" "--password-file"
expect "nvbridge --tls" "--tls-ca-file --tls-cert-file --tls-key-file"
expect "nvbridge --qos " "0 1 2"
expect "nvbridge --rack " "rack.json"
expect "nvbridge --config r" "rack.json"
expect "nvbridge --password-file " "notes.txt rack.json"
expect "nvbridge --interval " ""
expect "nvbridge --bind 127.0.0" "127.0.0.1"
expect "nvbridge --rack rack.json --in" "--interval"

# Every option of --help is offered, and nothing else.
help=$("${NVBRIDGE:?the nvbridge program to ask for --help}" --help 2>/dev/null |
    grep -o -- '--[a-z-]*' | grep -v -- '--help\|--version' | sort -u | xargs)
if [[ -z $help ]]; then
    echo "FAIL: $NVBRIDGE --help lists no option"
    failures=$((failures + 1))
else
    expect "nvbridge --" "$help --help --version"
fi

((failures == 0)) && echo "bash completion of nvbridge: all cases pass"
exit $((failures > 0))
