# bash completion for nvbridge                             -*- shell-script -*-
#
# Completes the options, file names after the options that take a file (rack
# and settings files: *.json), the QoS levels, the machine's own IPv4 addresses
# after --bind, and nothing after the others.

_nvbridge()
{
    local cur prev words cword
    _init_completion || return

    case $prev in
        --rack | --config)
            _filedir json
            return
            ;;
        --password-file | --tls-ca-file | --tls-cert-file | --tls-key-file)
            _filedir
            return
            ;;
        --qos)
            mapfile -t COMPREPLY < <(compgen -W '0 1 2' -- "$cur")
            return
            ;;
        --host)
            _known_hosts_real -- "$cur"
            return
            ;;
        --bind)
            # The machine's own IPv4 addresses.
            mapfile -t COMPREPLY < <(compgen -W "$(ip -o -4 addr show 2>/dev/null |
                awk '{ sub(/\/.*/, "", $4); print $4 }')" -- "$cur")
            return
            ;;
        --port | --client-id | --prefix | --interval | --keepalive | --username | \
            --node-port | --timeout | --retries | --search | --write-deadline | --offline-after)
            return
            ;;
        --health-interval)
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--config --rack --host --port
            --client-id --prefix --interval --qos --keepalive --tls-ca-file
            --health-interval
            --tls-cert-file --tls-key-file --username --password-file --node-port
            --timeout --retries --search --bind --write-deadline --offline-after
            --help --version' -- "$cur")
    fi
} &&
    complete -F _nvbridge nvbridge

# ex: filetype=sh
