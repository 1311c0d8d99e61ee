# bench/figures.sh: the least and the middle of a round's figures, for the
# benches' summaries. Sourced.

# usage: min_of <figures...>
min_of() { printf '%s\n' "$@" | sort -g | head -1; }
# usage: median_of <figures...>; of an even count, the lower middle one
median_of() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
