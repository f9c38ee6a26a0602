# bash completion for nvctl                                -*- shell-script -*-
#
# Completes the global options, the commands, their sub-commands (counter read,
# panel 6730 status, ...), the options of each command, and file names after
# --save and --rack (rack files: *.json), the machine's own IPv4 addresses after
# --bind.

_nvctl()
{
    local cur prev words cword
    _init_completion || return

    local globals="--protocol --port --timeout --retries --search --bind --json
        --timestamps --trace --help --version"
    # Options that take a value: the word after them is that value.
    local valued="--protocol --port --timeout --retries --search --bind --type --poll
        --count --control --interval --set --leds --lights --led-flash
        --light-flash --flash --save --rack --range"

    case $prev in
        --protocol)
            mapfile -t COMPREPLY < <(compgen -W 'udp ipx' -- "$cur")
            return
            ;;
        --rack)
            _filedir json
            return
            ;;
        --save)
            _filedir
            return
            ;;
        --bind)
            # The machine's own IPv4 addresses.
            mapfile -t COMPREPLY < <(compgen -W "$(ip -o -4 addr show 2>/dev/null |
                awk '{ sub(/\/.*/, "", $4); print $4 }')" -- "$cur")
            return
            ;;
    esac
    if [[ " ${valued//$'\n'/ } " == *" $prev "* ]]; then
        return
    fi

    # The command path so far (the command and its sub-commands) and the number
    # of its arguments before the current word, skipping options and their values.
    local path="" npos=0 i word
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ $word == -* ]]; then
            [[ " ${valued//$'\n'/ } " == *" $word "* ]] && ((i++))
            continue
        fi
        case "$path" in
            "" | counter | hscounter | serial | sds | panel | points | "panel "???? | "points "????)
                path="${path:+$path }$word"
                ;;
            *) ((npos++)) ;;
        esac
    done

    local choices="" options=""
    case "$path" in
        "")
            choices="query scan verify di do do-readback do-failsafe ai ao ao-range
                counter hscounter serial sds panel points watch"
            ;;
        counter) choices="read config" ;;
        hscounter) choices="read config range" ;;
        serial) choices="config write read enable" ;;
        sds) choices="io status device diag service server-config cancel" ;;
        panel) choices="6730 6770 6790 6915" ;;
        "panel 6730") choices="status force configure read-config" ;;
        "panel 6770") choices="status text force configure read-config" ;;
        "panel 6790") choices="text" ;;
        "panel 6915") choices="status text keypad arrow force configure read-config" ;;
        points) choices="6751 6752" ;;
        "points 6751" | "points 6752") choices="set-points display force configure read" ;;
        di) options="--latched --type --poll --count" ;;
        do-readback) options="--type --poll --count" ;;
        ai) options="--type --poll --count --csv" ;;
        do | do-failsafe | ao | ao-range) options="--type" ;;
        "counter read") options="--control --poll --count --csv" ;;
        "hscounter read") options="--poll --count --csv" ;;
        "serial read") options="--type --poll --count" ;;
        "serial enable")
            options="--type"
            ((npos == 3)) && choices="on off"  # NODE SLOT PORT STATE
            ;;
        serial\ *) options="--type" ;;
        "panel 6730 status") options="--leds --lights --led-flash --light-flash" ;;
        "panel 6770 status") options="--leds" ;;
        "panel 6915 status") options="--lights --flash" ;;
        "panel "*" force") ((npos == 1)) && choices="all or and" ;;  # NODE MODE BUTTONS
        watch) options="--interval --count --set" ;;
        scan) options="--save" ;;
        verify) options="--rack --range" ;;
    esac

    if [[ $cur == -* ]]; then
        # Global options may follow the command too.
        mapfile -t COMPREPLY < <(compgen -W "$options $globals" -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -W "$choices" -- "$cur")
    fi
} &&
    complete -F _nvctl nvctl

# ex: filetype=sh
