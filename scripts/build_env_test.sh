#!/usr/bin/env bash
# How mistrel-derive's build script finds and runs the C++ toolchain: the
# conventions of the `cc` crate (CXX with a wrapper, the per-target and
# HOST_ variables, CXXFLAGS, AR, RUSTC_WRAPPER, CRATE_CC_NO_DEFAULTS), that
# a change of any of them reruns it, Cargo's jobserver, one report of a
# compile error, and the same archive from two builds.
#
# Most cases run a stand-in compiler that records its arguments and writes
# an empty object, so each costs a rerun of the build script, not a build of
# the core; the determinism check builds the core for real, twice.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scratch=${MISTREL_BUILD_DIR:-$root/build}/build-env
jobs=${JOBS:-4}
rm -rf "$scratch"
mkdir -p "$scratch/bin"
bin=$scratch/bin
log=$scratch/calls.log
target=$(rustc -vV | sed -n 's/^host: //p')
under=${target//-/_}
failed=0

fail() {
  printf 'FAILED: %s\n' "$*" >&2
  failed=1
}

# wrap, sccache: record the call, then run the rest of it.
for name in wrap sccache; do
  cat >"$bin/$name" <<'EOF'
#!/usr/bin/env bash
printf '%s %s\n' "$(basename "$0")" "$*" >>"$CALLS_LOG"
exec "$@"
EOF
done
# cxx-a, cxx-b, cxx-c: a compiler that records the call and writes an empty
# object; it fails on a source that is, or includes, $FAKE_FAULT.
cat >"$bin/cxx-a" <<'EOF'
#!/usr/bin/env bash
printf '%s %s\n' "$(basename "$0")" "$*" >>"$CALLS_LOG"
out= src=
while [ $# -gt 0 ]; do
  case $1 in
    -o) out=$2; shift ;;
    -c) src=$2; shift ;;
  esac
  shift
done
if [ -n "${FAKE_FAULT:-}" ] && { [[ $src == *"$FAKE_FAULT" ]] || grep -qF "\"$FAKE_FAULT\"" "$src"; }; then
  echo "$src:1:1: error: made-up fault" >&2
  exit 1
fi
exec c++ -x c++ -c /dev/null -o "$out"
EOF
# ar-a, ar-b: an archiver that records the call.
printf '#!/usr/bin/env bash\nprintf "%%s %%s\\n" "$(basename "$0")" "$*" >>"$CALLS_LOG"\nexec ar "$@"\n' >"$bin/ar-a"
cp "$bin/cxx-a" "$bin/cxx-b"
cp "$bin/cxx-a" "$bin/cxx-c"
cp "$bin/ar-a" "$bin/ar-b"
chmod +x "$bin"/*
export CALLS_LOG=$log PATH=$bin:$PATH

# check NAME [VAR=VALUE...]: reruns the build script (cargo -j$check_jobs)
# with these variables alone set among those it reads; the calls are in
# $log, Cargo's output in $scratch/out.txt.
check() {
  local name=$1
  shift
  local vars=("$@")
  : >"$log"
  printf '%s: ' "$name"
  env -u CXX -u CXXFLAGS -u AR -u HOST_CXX -u HOST_CXXFLAGS -u HOST_AR -u RUSTC_WRAPPER \
    -u CRATE_CC_NO_DEFAULTS "${vars[@]}" CARGO_TARGET_DIR="$scratch/target" \
    cargo check -p mistrel-derive --offline -j "${check_jobs:-$jobs}" --message-format short \
    >"$scratch/out.txt" 2>&1 && echo built || echo "build failed"
}
# expect WHAT PATTERN: a line of $log matches PATTERN (grep -E).
expect() { grep -qE -- "$2" "$log" || fail "$1: no call matching '$2' in: $(head -c 600 "$log")"; }
refuse() { ! grep -qE -- "$2" "$log" || fail "$1: a call matching '$2'"; }
# What the last run of the build script says it did.
report() { tr '\n' ' ' <"$(ls -t "$scratch"/target/debug/build/mistrel-derive-*/out/core-build.txt | head -n 1)"; }
unit='-c ([^ ]*/)?unity0\.cpp -o ([^ ]*/)?unity0\.o'

check_jobs=2 check "CXX with a wrapper and flags" CXX="wrap cxx-a -DFROM_CXX"
expect "CXX='wrap cxx-a'" "^wrap cxx-a -DFROM_CXX .*$unit"
expect "CXX='wrap cxx-a'" "^cxx-a -DFROM_CXX -std=c\+\+17 .*$unit"
# Cargo's jobserver had one token to spare beside the build script's own.
[ "$(report)" = "slots 2 units 2 " ] ||
  fail "cargo -j2: the build script did not run 2 compilers"

# Which variable wins: the later in each row is the more specific.
while read -r loser winner; do
  check "$winner over $loser" "$loser=cxx-a" "$winner=cxx-b"
  expect "$winner over $loser" "^cxx-b .*$unit"
  refuse "$winner over $loser" "^cxx-a"
done <<EOF
CXX HOST_CXX
HOST_CXX CXX_$under
CXX_$under CXX_$target
EOF
# A change of CXX_<target> alone reruns the build script.
check "CXX_$target changed" "CXX_$under=cxx-a" "CXX_$target=cxx-c"
expect "CXX_$target changed" "^cxx-c .*$unit"

check "CXXFLAGS" CXX=cxx-a CXXFLAGS="-DPLAIN_FLAGS"
expect "CXXFLAGS after ours" "^cxx-a .*-Og .*-DPLAIN_FLAGS $unit"
check "CXXFLAGS_$target over CXXFLAGS" CXX=cxx-a CXXFLAGS=-DPLAIN_FLAGS "CXXFLAGS_$target=-DTARGET_FLAGS"
expect "CXXFLAGS_$target" "^cxx-a .*-DTARGET_FLAGS $unit"
refuse "CXXFLAGS_$target" "PLAIN_FLAGS"

check "AR" CXX=cxx-a AR=ar-a
expect "AR" "^ar-a crsD [^ ]*/libmistrel_core\.a .*unity0\.o"
check "AR_$target over AR" CXX=cxx-a AR=ar-a "AR_$target=ar-b"
expect "AR_$target" "^ar-b crsD "
refuse "AR_$target" "^ar-a"

check "CRATE_CC_NO_DEFAULTS" CXX=cxx-a CRATE_CC_NO_DEFAULTS=1
expect "CRATE_CC_NO_DEFAULTS" "^cxx-a -std=c\+\+17 -fPIC -I[^ ]*/core $unit"
refuse "CRATE_CC_NO_DEFAULTS" "-Og|-DNDEBUG|-fvisibility"

check "a compile error" CXX=cxx-a FAKE_FAULT=derive/fmt.cpp
grep -q 'error: made-up fault' "$scratch/out.txt" || fail "the compiler's error is not shown"
[ "$(grep -c 'made-up fault' "$scratch/out.txt")" = 1 ] ||
  fail "the compiler's error is shown $(grep -c 'made-up fault' "$scratch/out.txt") times, not once"
grep -q 'derive/fmt.cpp:1:1: error: made-up fault' "$scratch/out.txt" ||
  fail "the error is not reported at the source at fault"

# The jobserver, run by hand: a fifo with a few tokens in it. The build
# script takes what is free without waiting, runs one compiler per token
# plus its own, and gives them all back.
script=$(ls "$scratch"/target/debug/build/mistrel-derive-*/build-script-build | head -n 1)
jobserver() {  # tokens, auth (fifo, fd or none), NUM_JOBS, expected slots[, a source at fault]
  local fifo=$scratch/jobserver out=$scratch/js-out
  rm -f "$fifo"
  mkfifo "$fifo"
  exec 3<>"$fifo"
  printf '%*s' "$1" '' | tr ' ' '+' >&3
  local auth="-j --jobserver-auth=fifo:$fifo"
  [ "$2" = fd ] && auth="-j --jobserver-auth=3,3"
  [ "$2" = none ] && auth=
  mkdir -p "$out"
  : >"$log"
  local status=0
  env CARGO_MANIFEST_DIR="$root/mistrel-derive" OUT_DIR="$out" TARGET="$target" HOST="$target" \
    NUM_JOBS="$3" CXX=cxx-a CARGO_MAKEFLAGS="$auth" FAKE_FAULT="${5:-}" timeout 60 "$script" \
    >/dev/null 2>&1 || status=$?
  if [ -z "${5:-}" ] && [ "$status" != 0 ]; then
    fail "jobserver ($1 tokens, $2): the build script failed"
  elif [ -n "${5:-}" ] && [ "$status" != 1 ]; then
    fail "jobserver ($1 tokens, $2): the build script exited with $status on a compile error"
  fi
  grep -qx "slots $4" "$out/core-build.txt" ||
    fail "jobserver ($1 tokens, $2, NUM_JOBS=$3): $(tr '\n' ' ' <"$out/core-build.txt"), expected slots $4"
  [ "$(grep -cE -- '-c ([^ ]*/)?unity' "$log")" = "$4" ] || fail "jobserver ($1 tokens, $2): not $4 units compiled"
  local back=
  [ "$1" -gt 0 ] && back=$(timeout 5 head -c "$1" <&3 || true)  # blocks if any is missing
  [ "${#back}" = "$1" ] || fail "jobserver ($1 tokens, $2): ${#back} tokens given back"
  exec 3>&-
  echo "jobserver, $1 tokens free ($2), NUM_JOBS=$3: $4 compilers: checked"
}
jobserver 2 fifo 6 2  # at most two units, whatever is free
jobserver 1 fd 6 2
jobserver 0 fifo 6 1
jobserver 4 fd 2 2
jobserver 0 none 3 2
jobserver 2 fd 6 2 derive/fmt.cpp  # the tokens go back when the build fails too

# Behind a compiler cache, as many units whatever the jobserver had free.
check_jobs=1 check "RUSTC_WRAPPER=.../sccache" CXX=cxx-a RUSTC_WRAPPER="$bin/sccache"
expect "RUSTC_WRAPPER" "^sccache cxx-a .*$unit"
[ "$(report)" = "slots 1 units 2 " ] ||
  fail "behind a cache, cargo -j1: not 2 units from 1 slot"

# The same archive from two builds of the real core in fresh target dirs
# (one compiler run through `env`, which must work as a wrapper).
check "determinism, first build" CXX="env c++"
cp "$scratch"/target/debug/build/mistrel-derive-*/out/libmistrel_core.a "$scratch/first.a"
rm -rf "$scratch/target"
check "determinism, second build"
cmp "$scratch/first.a" "$scratch"/target/debug/build/mistrel-derive-*/out/libmistrel_core.a ||
  fail "two builds of the same sources made different archives"

[ "$failed" = 0 ] || exit 1
echo "build environment: ok"
