#!/bin/bash
# The bash completion of nvctl: sources bash-completion and the script, then
# completes a few command lines as bash would and checks the candidates.
# shellcheck source=../support/completion.sh
source "$(dirname "$0")/../support/completion.sh" "$1" _nvctl

expect "nvctl q" "query"
expect "nvctl d" "di do do-readback do-failsafe"
expect "nvctl counter " "read config"
expect "nvctl hscounter " "read config range"
expect "nvctl --pro" "--protocol"
expect "nvctl --protocol " "udp ipx"
expect "nvctl --b" "--bind"
expect "nvctl --bind 127.0.0" "127.0.0.1"
expect "nvctl --bind 127.0.0.1 q" "query"
expect "nvctl --port 2435 --json s" "scan serial sds"
expect "nvctl panel " "6730 6770 6790 6915"
expect "nvctl panel 6790 " "text"
expect "nvctl panel 6915 s" "status"
expect "nvctl points 6752 " "set-points display force configure read"
expect "nvctl sds s" "status service server-config"
expect "nvctl di 1 0 --l" "--latched"
expect "nvctl counter read 3 0 --c" "--control --count --csv"
expect "nvctl watch 1-7 --i" "--interval"
expect "nvctl watch 1-7 --t" "--timeout --timestamps --trace"
expect "nvctl ai 1 --poll " ""
expect "nvctl serial enable 1 81 0 " "on off"
expect "nvctl serial enable 1 " ""
expect "nvctl panel 6730 force 2 " "all or and"
expect "nvctl panel 6730 status 2 --l" "--leds --lights --led-flash --light-flash"
expect "nvctl query 1 " ""
expect "nvctl v" "verify"
expect "nvctl scan 1-10 --s" "--save --search"
expect "nvctl verify --r" "--rack --range --retries"
expect "nvctl verify --range " ""

# Rack files after --rack (JSON files and folders), any file after --save.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/racks"
touch "$scratch/plan.json" "$scratch/notes.txt"
cd "$scratch" || exit 1
expect "nvctl verify --rack " "plan.json racks"
expect "nvctl scan 1-7 --save " "notes.txt plan.json racks"
cd - >/dev/null || exit 1

if ((failures > 0)); then
    echo "$failures completion(s) wrong"
    exit 1
fi
echo "all completions as expected"
