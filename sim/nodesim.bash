# bash completion for nodesim(1), the node simulator        -*- shell-script -*-

_comp_nodesim()
{
    local cur prev words cword
    _init_completion -s || return

    case $prev in
        --rack | --check)
            _filedir json
            return
            ;;
        --pcap)
            _filedir pcap
            return
            ;;
        --bind)
            # The addresses of this machine's interfaces.
            COMPREPLY=($(compgen -W "0.0.0.0 127.0.0.1 $(ip -o -4 addr show 2>/dev/null |
                command sed -e 's/.* inet \([0-9.]*\).*/\1/')" -- "$cur"))
            return
            ;;
        --port | --seed | --delay-ms | --nak | --truncate | --junk | \
            --drop-requests | --drop-replies | --duplicate | --stale | --garbage)
            # A number of the user's choosing.
            return
            ;;
        --help | -h | --version)
            return
            ;;
    esac

    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--rack --check --port --bind --seed --trace --pcap
            --drop-requests --drop-replies --delay-ms --duplicate --stale --garbage
            --wrong-command --nak --truncate --junk --help --version' -- "$cur"))
        return
    fi

    # After --check, further operands are rack files to check as well.
    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == --check || ${words[i]} == --check=* ]]; then
            _filedir json
            return
        fi
    done
} &&
    complete -F _comp_nodesim nodesim

# ex: filetype=sh
