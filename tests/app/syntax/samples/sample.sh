#!/bin/bash
set -euo pipefail
name="world"
for f in *.txt; do
  echo "hello ${name} $(basename "$f")" >> out.log
done
cat <<EOT
heredoc $name
EOT
if [[ -n "$name" && $# -gt 0 ]]; then exit 1; fi
case "$1" in
  start) run --flag ;;
  *) echo 'unknown' ;;
esac
