#!/usr/bin/env bash
# Two programs on one home, both sending at once, the account answering 3 s
# late in one of them (signed in by a token, so the account is known only
# once the relay names it). Counts after each round: every prompt in exactly
# one file, no empty claim, nothing left in the signed-out folder (which the
# next start would offer to move in).
# usage: bench/conversation_two_windows.sh [build folder] [rounds]
# Measured, 8 rounds of 8 prompts: none missing, none in two files, no
# empty claim, nothing left signed out.
set -euo pipefail
build=$(realpath "${1:-build}")
rounds=${2:-10}
home=$(mktemp -d /tmp/qov-two.XXXXXX)
trap 'kill "$late" "$prompt" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home QOV_DISABLE_CONVO_SYNC=1 QOV_TOKEN=demo-token
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_STATE_HOME
cd "$home"

start_relay() {  # name, extra flags
  "$build/tests/support/qov_demo_relay" --pace 2 "${@:2}" >"$home/$1.out" &
  for _ in $(seq 300); do grep -q listening "$home/$1.out" && break; sleep 0.1; done
}
start_relay late --me-delay 3000
late=$!
start_relay prompt
prompt=$!
late_url=$(sed -n 's/^listening on //p' "$home/late.out")
prompt_url=$(sed -n 's/^listening on //p' "$home/prompt.out")

driver=$build/bench/conversation_driver
total_missing=0 total_doubled=0 worst_empty=0 worst_signed_out=0
for round in $(seq "$rounds"); do
  # Nothing carries over: each round's first start finds a new home.
  rm -rf "$home/.local"
  QOV_RELAY_URL=$late_url "$driver" run "a$round" 4 >"$home/a.out" 2>&1 &
  a=$!
  QOV_RELAY_URL=$prompt_url "$driver" run "b$round" 4 >"$home/b.out" 2>&1 &
  b=$!
  wait "$a" || echo "round $round: the late one failed: $(tail -1 "$home/a.out")"
  wait "$b" || echo "round $round: the prompt one failed: $(tail -1 "$home/b.out")"
  QOV_RELAY_URL=$prompt_url "$driver" check >"$home/check.out"
  read -r _ files _ unreadable _ torn _ empty _ temporary _ signed_out < <(grep '^files ' "$home/check.out")
  sed -n 's/^submitted //p' "$home/a.out" "$home/b.out" | sort >"$home/submitted"
  sed -n 's/^prompt //p' "$home/check.out" | sort >"$home/found"
  missing=$(comm -23 "$home/submitted" "$home/found" | wc -l)
  doubled=$(uniq -d "$home/found" | wc -l)
  echo "round $round: $(wc -l <"$home/submitted") prompts, $files files, missing $missing, in two files $doubled," \
       "empty claims $empty, signed-out files $signed_out, unreadable $unreadable"
  total_missing=$((total_missing + missing)) total_doubled=$((total_doubled + doubled))
  ((empty > worst_empty)) && worst_empty=$empty
  ((signed_out > worst_signed_out)) && worst_signed_out=$signed_out
done
echo "over $rounds rounds: prompts missing $total_missing, in two files $total_doubled," \
     "empty claims at most $worst_empty, signed-out files at most $worst_signed_out"
