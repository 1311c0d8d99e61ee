#!/usr/bin/env bash
# kill -9 at random moments while conversations stream and save, then count
# what the next start finds: unreadable and torn files, empty claims,
# temporary files, and prompts that were submitted but are in no file.
# The driver is the program's own start-up and sessions without a window,
# against the demo relay's long answer.
# usage: bench/conversation_kills.sh [build folder] [kills]
# Measured on the shared 8-core machine, 100 kills: 0 unreadable, 0 torn
# after any start; at most 7 empty claims and 3 temporary files, all younger
# than the sweep's age and gone at a start 11 minutes later; 3 of 90 prompts
# in no file (killed between the submission and the saver's first write).
# With the first prompt written into its claim at submission: 0 of 91 in no
# file, 0 unreadable, 0 torn, at most 5 empty claims (kills inside the
# submission, before its prompt counted as sent) and 1 temporary file.
set -euo pipefail
build=$(realpath "${1:-build}")
kills=${2:-100}
home=$(mktemp -d /tmp/qov-kills.XXXXXX)
trap 'kill "$relay" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home QOV_DISABLE_CONVO_SYNC=1
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_STATE_HOME QOV_TOKEN
cd "$home"

"$build/tests/support/qov_demo_relay" --pace 2 >"$home/relay.out" &
relay=$!
for _ in $(seq 300); do grep -q listening "$home/relay.out" && break; sleep 0.1; done
export QOV_RELAY_URL=$(sed -n 's/^listening on //p' "$home/relay.out")

driver=$build/bench/conversation_driver
: >"$home/submitted"
worst_unreadable=0 worst_torn=0 worst_empty=0 worst_temporary=0
for i in $(seq "$kills"); do
  "$driver" run "k$i" 30 >"$home/run.out" 2>&1 &
  pid=$!
  sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.3f", 0.2 + (r % 3000) / 1000 }')"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  sed -n 's/^submitted //p' "$home/run.out" >>"$home/submitted"
  "$driver" check >"$home/check.out"
  read -r _ files _ unreadable _ torn _ empty _ temporary _ signed_out < <(grep '^files ' "$home/check.out")
  ((unreadable > worst_unreadable)) && worst_unreadable=$unreadable
  ((torn > worst_torn)) && worst_torn=$torn
  ((empty > worst_empty)) && worst_empty=$empty
  ((temporary > worst_temporary)) && worst_temporary=$temporary
done
sed -n 's/^prompt //p' "$home/check.out" | sort -u >"$home/found"
lost=$(sort -u "$home/submitted" | comm -23 - "$home/found" | wc -l)
echo "after $kills kills: $files files, $(wc -l <"$home/submitted") prompts submitted, $lost of them in no file"
echo "after a start, at most: unreadable $worst_unreadable, torn $worst_torn, empty claims $worst_empty, temporary files $worst_temporary"
echo "at the end: unreadable $unreadable, torn $torn, empty claims $empty, temporary files $temporary"
# What the start keeps is young (a save of another window may be running);
# once older than a save could take, the next start removes it.
find "$home/.local" -newermt '-1 hour' -exec touch -d '-11 minutes' {} +
"$driver" check >"$home/check.out"
read -r _ files _ unreadable _ torn _ empty _ temporary _ signed_out < <(grep '^files ' "$home/check.out")
echo "a start 11 minutes later: $files files, unreadable $unreadable, torn $torn, empty claims $empty, temporary files $temporary"
