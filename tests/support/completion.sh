# What the bash completion tests share. Sourced as
#   source completion.sh SCRIPT FUNCTION
# it loads bash-completion and the completion SCRIPT; then
#   expect "WORDS..." "CANDIDATES"
# completes the line's last word with FUNCTION as bash would (a line ending in a
# space completes an empty word) and compares the sorted candidates, counting the
# mismatches in $failures.
set -u
# shellcheck source=/dev/null
if [[ ! -r /usr/share/bash-completion/bash_completion ]]; then
    echo "bash-completion is missing: install the Debian package bash-completion (scripts/setup does)" >&2
    exit 1
fi
source /usr/share/bash-completion/bash_completion || exit 1
# shellcheck source=/dev/null
source "$1" || exit 1
completion_function=$2

failures=0
expect() {
    local line=$1 want=$2 want_words
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    "$completion_function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
    read -ra want_words <<<"$want"
    want=$(printf '%s\n' "${want_words[@]}" | sort | xargs)
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$line' completes to '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}
