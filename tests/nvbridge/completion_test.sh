#!/bin/bash
# The bash completion of nvbridge: sources bash-completion and the script, then
# completes a few command lines as bash would and checks the candidates.
set -u
script=$1
# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion || exit 1
# shellcheck source=/dev/null
source "$script" || exit 1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/rack.json" "$scratch/notes.txt"
cd "$scratch" || exit 1

failures=0
# expect "WORDS..." "EXPECTED CANDIDATES": the last word is the one completed.
expect() {
    local line=$1 want=$2 want_words
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _nvbridge nvbridge "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
    read -ra want_words <<<"$want"
    want=$(printf '%s\n' "${want_words[@]}" | sort | xargs)
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$line' completes to '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}

expect "nvbridge --pa" "--password-file"
expect "nvbridge --tls" "--tls-ca-file --tls-cert-file --tls-key-file"
expect "nvbridge --qos " "0 1 2"
expect "nvbridge --rack " "rack.json"
expect "nvbridge --config r" "rack.json"
expect "nvbridge --password-file " "notes.txt rack.json"
expect "nvbridge --interval " ""
expect "nvbridge --rack rack.json --in" "--interval"

# Every option of --help is offered, and nothing else.
help=$("${NVBRIDGE:-false}" --help 2>/dev/null | grep -o -- '--[a-z-]*' | grep -v -- '--help\|--version' | sort -u | xargs)
if [[ -n $help ]]; then
    expect "nvbridge --" "$help --help --version"
fi

((failures == 0)) && echo "bash completion of nvbridge: all cases pass"
exit $((failures > 0))
