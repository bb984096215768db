#!/usr/bin/env bash
# Uploads a 200 MB file to pyftpdlib on loopback with the FTP client (FtpUploadBench) and
# with curl -T (active mode, like ours), three times each, and prints the best throughput
# of each, their ratio and our peak memory growth. Needs /usr/bin/python3 with pyftpdlib
# and curl. Usage: bench/net/ftp_upload.sh [megabytes]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
megabytes="${1:-200}"

build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF -DVANTREL_BENCH=ON >/dev/null
cmake --build "$build" --target FtpUploadBench >/dev/null
bench="$build/bench/net/FtpUploadBench"

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir "$work/served"
head -c "$((megabytes * 1024 * 1024))" /dev/urandom >"$work/upload.bin"
/usr/bin/python3 "$root/tests/net/ftp/ftp_server.py" "$work/served" >"$work/port" &
server_pid=$!
for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.1; done
port="$(head -n1 "$work/port")"

# Throughput is the file's size over the whole run of each client (connect, log in,
# upload, quit), timed the same way for both.
megabytes_per_second() {
  local started="$1" ended="$2"
  awk -v b="$(stat -c %s "$work/upload.bin")" -v ns="$((ended - started))" 'BEGIN { printf "%.1f", b / 1e6 / (ns / 1e9) }'
}

best_ours=0 best_curl=0 growth_kib=0
for run in 1 2 3; do
  started="$(date +%s%N)"
  report="$("$bench" "$port" vantrel secret "$work/upload.bin" "ours-$run.bin")"
  ours="$(megabytes_per_second "$started" "$(date +%s%N)")"
  kib="$(awk '{ print $8 }' <<<"$report")"
  started="$(date +%s%N)"
  curl -s -S --ftp-port - -T "$work/upload.bin" "ftp://vantrel:secret@127.0.0.1:$port/curl-$run.bin"
  curl_mbs="$(megabytes_per_second "$started" "$(date +%s%N)")"
  for name in ours curl; do
    cmp -s "$work/upload.bin" "$work/served/$name-$run.bin" || { echo "run $run: $name's file differs" >&2; exit 1; }
  done
  printf 'run %d: ours %8.1f MB/s (peak RSS +%d KiB)   curl %8.1f MB/s\n' "$run" "$ours" "$kib" "$curl_mbs"
  best_ours="$(awk -v a="$best_ours" -v b="$ours" 'BEGIN { print (b > a ? b : a) }')"
  best_curl="$(awk -v a="$best_curl" -v b="$curl_mbs" 'BEGIN { print (b > a ? b : a) }')"
  growth_kib=$((kib > growth_kib ? kib : growth_kib))
  rm -f "$work/served/"*
done
echo "best: ours $best_ours MB/s, curl $best_curl MB/s, ratio $(awk -v a="$best_ours" -v b="$best_curl" 'BEGIN { printf "%.2f", a / b }') (goal: at least 0.80)"
echo "largest peak RSS growth: $growth_kib KiB (goal: under 4096)"
