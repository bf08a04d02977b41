# Shared by the stand-in aligners (sourced): records the call of program $1 under <segmenter>/calls/ as
# <n>-<program>.args (working folder, then one argument per line) and <n>-<program>.stdin, and reads the
# program's mode from <segmenter>/mode.<program> ("fail", "hang", "empty", "garbage", "short" or none).
record_call() {
    mkdir -p "$segmenter/calls"
    n=$(ls "$segmenter/calls" | wc -l)
    base="$segmenter/calls/$n-$1"
    { printf 'cwd=%s\n' "$(pwd)"; for a in "$@"; do printf 'arg=%s\n' "$a"; done; } > "$base.args"
    cat > "$base.stdin"
    mode=$(cat "$segmenter/mode.$1" 2>/dev/null || true)
    case "$mode" in
    fail) exit 3 ;;
    hang) sleep 30; exit 0 ;;
    empty) exit 0 ;;
    garbage) head -c 3000 /dev/urandom; printf '\n=== phoneme alignment begin ===\n'; head -c 3000 /dev/urandom; exit 0 ;;
    esac
}
