#!/usr/bin/env bash
# Floods: 1,000,000 TCP SYNs and 500,000 one-datagram UDP conversations from
# random sources, 1,000 packets per second of capture time (the packet
# builder's pace).  Checks, with 1 and 8 workers:
#   --stream (without the memory ceiling, whose early ends depend on how
#             far each worker has got): peak RSS under 256 MiB, one line
#             per connection, the same
#             lines for 1 and 8 workers, the same lines as the default
#             report (in another order);
#   default:  the connection tables stay small (with
#             "tcp.handshake_timeout" and "udp.one_packet_timeout" set to
#             30, half-open connections and single datagrams expire after
#             30 s), and with a ceiling of
#             8 MiB above what the process holds without connections
#             the tables evict early, say so in --diag and --stats,
#             and the process's counted memory stays near the ceiling.
# Then the same floods at the rate of an attack, 100,000 and 1,000,000
# packets per second of capture time, and 2,000,000 ICMP echoes and bare
# ACKs from random sources at 100,000 a second: with --stream, 1 and 8
# workers, the peak RSS stays under 256 MiB at the default ceiling, every
# connection has its line and --stats counts the evictions.  The SYN and
# UDP floods at 1,000 a second with the default settings (one lifetime for
# every connection: 3600 s and 300 s) are held the same way, by the ceiling.
# With a clock that stands still, --stream at a ceiling peaks no higher (within
# a run's spread) than with one that runs.
#   flood_test.sh MURB PLUGIN_DIR MAKE_FLOOD WORK_DIR
set -euo pipefail
murb=$1 plugins=$2 make_flood=$3 work=$4
mkdir -p "$work"
limit_kib=$((256 * 1024))
fail() { echo "FAIL: $*" >&2; exit 1; }

# A report is read as it is written, never kept: on a machine with little
# disk the floods' reports (about 3 GB in all) would not fit.  digest
# PREFIX writes PREFIX.lines (connection lines), PREFIX.md5 (those lines
# in order), PREFIX.sorted (the same sorted), PREFIX.all (the whole report)
# and PREFIX.rest (every line that is not a record: summary, --diag).
digest() {
  awk -v p="$1" '
    BEGIN { all = "md5sum >" p ".all"; ordered = "md5sum >" p ".md5"
            sorted = "LC_ALL=C sort -S 25% | md5sum >" p ".sorted"; printf "" > (p ".rest") }
    { print | all }
    /^[TU][CD]P [0-9[]/ { n++; print | ordered; print | sorted; next }
    /^[A-Z][A-Z0-9_]* [0-9[]/ { next }
    { print > (p ".rest") }
    END { close(all); close(ordered); close(sorted); print n + 0 > (p ".lines") }'
}

run() {  # run NAME ARGS... : the report digested as $work/NAME.*, stderr with the peak RSS to $work/NAME.err
  local name=$1 status
  shift
  status=0
  /usr/bin/time -f "peak RSS %M KiB" "$murb" --plugins "$plugins" "$@" 2>"$work/$name.err" |
    digest "$work/$name" || status=("${PIPESTATUS[@]}")
  [ "${status[*]}" = 0 ] || fail "murb $* exited with ${status[*]}: $(tail -3 "$work/$name.err"); $(df -h "$work" | tail -1)"
  sed -n 's/^peak RSS \([0-9]*\) KiB/\1/p' "$work/$name.err"
}

same() {  # same A B WHAT: the digests A and B agree
  cmp -s "$work/$1" "$work/$2"
}

# What the process counts before any connection: the ceiling's checks
# look at what connections add to it.
"$make_flood" syn 1 1000 "$work/one_syn.pcap"
run baseline --stats -o conn.memory_limit=0 "$work/one_syn.pcap" >/dev/null
baseline=$(sed -n 's/.*peak memory counted against the ceiling \([0-9]*\) bytes.*/\1/p' "$work/baseline.err")
[ -n "$baseline" ] || fail "--stats does not say what memory it counts"
ceiling_mib=$((baseline / 1024 / 1024 + 8))

for kind in syn udp; do
  if [ "$kind" = syn ]; then count=1000000; else count=500000; fi
  capture=$work/flood_$kind.pcap
  [ -f "$capture" ] || "$make_flood" "$kind" "$count" 1000 "$capture"
  # The short expiry of half-open connections and one-datagram
  # conversations is a setting (by default they keep the idle timeout);
  # these runs check it.
  young=(-o tcp.handshake_timeout=30)
  [ "$kind" = udp ] && young=(-o udp.one_packet_timeout=30)
  # The runs that compare reports go without the memory ceiling: what the
  # process holds at a moment depends on how far each worker has got (a
  # busy machine holds more lines waiting to be written), so which
  # connections the ceiling ends early can differ from run to run.  The
  # short expiry alone must keep them small.
  compared=("${young[@]}" -o conn.memory_limit=0)

  for threads in 1 8; do
    rss=$(run "$kind.stream.$threads" "${compared[@]}" --stream --threads "$threads" "$capture")
    echo "$kind --stream --threads $threads: peak RSS $((rss / 1024)) MiB"
    [ "$rss" -lt "$limit_kib" ] || fail "$kind --stream --threads $threads: peak RSS $rss KiB"
    lines=$(cat "$work/$kind.stream.$threads.lines")
    [ "$lines" -eq "$count" ] || fail "$kind --stream --threads $threads: $lines connection lines, not $count"
  done
  same "$kind.stream.1.all" "$kind.stream.8.all" || fail "$kind --stream: 1 and 8 workers differ"

  rss=$(run "$kind.default" "${compared[@]}" --diag --stats "$capture")
  echo "$kind default report: peak RSS $((rss / 1024)) MiB"
  # Eight workers' lines, formatted apart and merged, read as one worker's.
  run "$kind.default.8" "${compared[@]}" --threads 8 "$capture" >/dev/null
  same "$kind.default.8.md5" "$kind.default.md5" ||
    fail "$kind: the default report of 8 workers differs from one worker's"
  # The same records in another order, and the same summary.
  same "$kind.default.sorted" "$kind.stream.1.sorted" || fail "$kind: --stream and the default report hold different lines"
  diff <(sed -n '/^summary/,$p' "$work/$kind.default.rest" | grep -v '^worker\|Cache\|Timeout\|Allocations\|Failures\|Young\|Evicted') \
    <(sed -n '/^summary/,$p' "$work/$kind.stream.1.rest") >/dev/null || fail "$kind: the summaries differ"
  # At 1,000 new connections a second and 30 s of life, about 31,000 are
  # alive at once: the table's peak says the short expiry works.
  name=$(echo "$kind" | sed 's/syn/TCP/;s/udp/UDP/')
  peak=$(sed -n "/^$name Cache Info:/,/^$/p" "$work/$kind.default.err" "$work/$kind.default.rest" |
    sed -n 's/.*Cache Size: [0-9]* (Peak:\([0-9]*\)).*/\1/p' | head -1)
  [ -n "$peak" ] || fail "$kind: no $name table figures in --diag"
  echo "$kind: $name table peak $peak connections"
  [ "$peak" -lt 40000 ] || fail "$kind: $name table peak $peak"

  # A ceiling 8 MiB above what the process holds without connections:
  # entries go early and are counted.
  run "$kind.ceiling" "${young[@]}" --diag --stats -o conn.memory_limit=$ceiling_mib "$capture" >/dev/null
  evicted=$(sed -n "/^$name Cache Info:/,/^$/p" "$work/$kind.ceiling.rest" "$work/$kind.ceiling.err" |
    sed -n 's/.*Evicted: \([0-9]*\) .*/\1/p' | head -1)
  echo "$kind: 8 MiB ceiling: $evicted evicted early"
  [ -n "$evicted" ] && [ "$evicted" -gt 0 ] || fail "$kind: nothing evicted at an 8 MiB ceiling"
  grep -q "connections evicted early (memory ceiling): $evicted\$" "$work/$kind.ceiling.err" ||
    fail "$kind: --stats does not count the $evicted evictions"
  counted=$(sed -n 's/.*peak memory counted against the ceiling \([0-9]*\) bytes.*/\1/p' "$work/$kind.ceiling.err")
  [ "$counted" -lt $(((ceiling_mib + 4) * 1024 * 1024)) ] ||
    fail "$kind: $counted bytes counted at a ceiling of $ceiling_mib MiB"
  lines=$(cat "$work/$kind.ceiling.lines")
  [ "$lines" -eq "$count" ] || fail "$kind: $lines connection lines at the ceiling, not $count"
  rm -f "$capture"
done
# Attack rates: the ceiling, not the young timeout, bounds the tables.
attack() {  # attack KIND COUNT RATE
  local kind=$1 count=$2 rate=$3 capture=$work/flood_$1_$2_$3.pcap
  [ -f "$capture" ] || "$make_flood" "$kind" "$count" "$rate" "$capture"
  local name=$kind.$rate threads rss lines evicted
  for threads in 1 8; do
    rss=$(run "$name.stream.$threads" --stream --stats --threads "$threads" "$capture")
    evicted=$(sed -n 's/.*evicted early (memory ceiling): \([0-9]*\)$/\1/p' "$work/$name.stream.$threads.err")
    echo "$kind at $rate/s --stream --threads $threads: peak RSS $((rss / 1024)) MiB, $evicted evicted early"
    [ "$rss" -lt "$limit_kib" ] || fail "$kind at $rate/s --threads $threads: peak RSS $rss KiB"
    [ -n "$evicted" ] || fail "$kind at $rate/s: --stats does not count evictions"
    case $kind in
      syn | udp)
        lines=$(cat "$work/$name.stream.$threads.lines")
        [ "$lines" -eq "$count" ] || fail "$kind at $rate/s --threads $threads: $lines connection lines, not $count"
        [ "$rate" -lt 100000 ] || [ "$evicted" -gt 0 ] || fail "$kind at $rate/s: nothing evicted"
        ;;
    esac
  done
  rm -f "$capture"
}
attack syn 1000000 1000
attack udp 500000 1000
for rate in 100000 1000000; do
  attack syn 1000000 "$rate"
  attack udp 500000 "$rate"
done
attack icmp 2000000 100000
attack ack 2000000 100000

# A capture clock that stands still: 200,000 conversations (short TCP
# connections and UDP exchanges) all stamped with one time, and the same
# conversations at 100,000 a second.  --stream writes what has ended at
# every tick, whatever the clock does: at a ceiling the flat capture peaks
# no higher than the paced one, and every conversation has its line.
for rate in 100000 0; do
  capture=$work/flood_quiet_200000_$rate.pcap
  [ -f "$capture" ] || "$make_flood" quiet 200000 "$rate" "$capture"
done
for workers in "1 40" "4 60"; do
  read -r threads ceiling <<<"$workers"
  for rate in 100000 0; do
    rss=$(run "quiet.$rate.$threads" --stream --threads "$threads" -o conn.memory_limit="$ceiling" \
      "$work/flood_quiet_200000_$rate.pcap")
    echo "quiet at $rate/s --stream --threads $threads, ceiling $ceiling MiB: peak RSS $((rss / 1024)) MiB"
    lines=$(cat "$work/quiet.$rate.$threads.lines")
    [ "$lines" -eq 200000 ] || fail "quiet at $rate/s --threads $threads: $lines connection lines, not 200000"
    [ "$rss" -lt $((ceiling * 1024 * 3 / 2)) ] ||
      fail "quiet at $rate/s --threads $threads: peak RSS $rss KiB at a ceiling of $ceiling MiB"
    # Within 8 MiB: one run's peak with four workers spreads over some
    # 5 MiB from run to run (74 to 80 MiB); holding every line to the end
    # was 60 MiB over.
    [ "$rate" -ne 0 ] || [ "$rss" -le $((paced + 8 * 1024)) ] ||
      fail "quiet, one time stamp, --threads $threads: peak RSS $rss KiB, $paced KiB with a clock that runs"
    paced=$rss
  done
done
rm -f "$work"/flood_quiet_200000_*.pcap

# Every attribute of 200,000 DNS exchanges: eight workers' records hold
# enough attribute bytes that the main thread writes their lines (each
# record freed once written) instead of the workers formatting them ahead.
capture=$work/flood_dns_200000_100000.pcap
[ -f "$capture" ] || "$make_flood" dns 200000 100000 "$capture"
for threads in 1 8; do
  rss=$(run "dns.attr.$threads" --attr all --threads "$threads" "$capture")
  echo "dns --attr all --threads $threads: peak RSS $((rss / 1024)) MiB"
done
same dns.attr.1.all dns.attr.8.all || fail "dns --attr all: 1 and 8 workers differ"
rm -f "$capture"
echo "floods: all checks passed"
