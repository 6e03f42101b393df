# Sourced by scripts/run, scripts/tools, scripts/make-data and scripts/pack-data:
# the build folder of the programs, the number of build jobs, and the steps
# that make a build folder ready without repeating work an earlier run did.
#   QV_RUN_BUILD_DIR            the build folder (default build/run)
#   QV_JOBS or CMAKE_BUILD_PARALLEL_LEVEL
#                               build jobs (default: the number of cores)
# Callers set `root` (the source tree) and cd there first.

qv_build=${QV_RUN_BUILD_DIR:-build/run}
mkdir -p "$qv_build"
qv_build=$(cd "$qv_build" && pwd)
qv_log=$qv_build/run-setup.log
qv_jobs=${QV_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}}
case "$qv_jobs" in
  '' | *[!0-9]* | 0) echo "${0##*/}: QV_JOBS/CMAKE_BUILD_PARALLEL_LEVEL must be a positive number, not '$qv_jobs'" >&2
                     exit 2 ;;
esac
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
# With debug info ccache hashes the working directory unless told not to;
# without it, worktrees and clones in other folders share the cache.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

# qv_step MESSAGE COMMAND...: prints one line and runs the command with its
# output in the setup log; on a failure shows the log's end and exits.
qv_step() {
  echo "${0##*/}: $1" >&2
  shift
  local status=0
  "$@" >>"$qv_log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "${0##*/}: that step failed (exit status $status); the end of its log:" >&2
    tail -n 25 "$qv_log" | sed 's/^/    /' >&2
    echo "${0##*/}: full log: $qv_log" >&2
    exit 1
  fi
}

# The package check (dozens of dpkg queries) runs once per build folder and
# again only when scripts/install-deps changes; the stamp holds its checksum.
qv_ensure_packages() {
  local stamp=$qv_build/.packages-checked sum
  sum=$(cksum <"$root/scripts/install-deps")
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ]; then
    return 0
  fi
  if ! bash "$root/scripts/install-deps" --check; then
    qv_step "installing packages..." bash "$root/scripts/install-deps"
  fi
  echo "$sum" >"$stamp"
}

# Configures the build folder once; later builds let ninja re-run CMake when
# a list file changed.
qv_ensure_configured() {
  if [ -f "$qv_build/build.ninja" ] && [ -f "$qv_build/CMakeCache.txt" ]; then
    return 0
  fi
  qv_step "configuring..." \
    cmake -S "$root" -B "$qv_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF
}

# qv_progress: reads the build's output and shows its status lines ("[N/M]
# Building ...") on one line of the terminal, rewritten in place and cleared
# at the end; without a terminal, a line at every tenth of the steps.
qv_progress() {
  local line done total width shown=-1
  width=$(tput cols 2>/dev/null || echo 80)
  [ "$width" -gt 10 ] 2>/dev/null || width=80
  while IFS= read -r line; do
    [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
    done=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
    if [ -t 2 ]; then
      printf '\r\033[K%s' "${line:0:$((width - 1))}" >&2
    elif [ "$total" -gt 0 ] && [ $((done * 10 / total)) -gt "$shown" ]; then
      shown=$((done * 10 / total))
      echo "${0##*/}: built $done of $total steps" >&2
    fi
  done
  [ -t 2 ] && printf '\r\033[K' >&2
  return 0
}

# qv_build_targets MESSAGE TARGET...: packages, configure and build, its
# progress shown as it goes (qv_progress) and its output in the setup log.
qv_build_targets() {
  local message=$1
  shift
  qv_ensure_packages
  qv_ensure_configured
  echo "${0##*/}: $message" >&2
  local status=0 start=$SECONDS
  cmake --build "$qv_build" -j "$qv_jobs" --target "$@" 2>&1 | tee -a "$qv_log" | qv_progress
  status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "${0##*/}: the build failed (exit status $status); the end of its log:" >&2
    tail -n 25 "$qv_log" | sed 's/^/    /' >&2
    echo "${0##*/}: full log: $qv_log" >&2
    exit 1
  fi
  [ $((SECONDS - start)) -ge 10 ] && echo "${0##*/}: built in $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s" >&2
  return 0
}

# True when the targets are built and up to date (ninja has no work to do):
# a run on a built tree then spends no time and prints no line on the build.
qv_targets_current() {
  [ -f "$qv_build/build.ninja" ] || return 1
  local plan
  plan=$(ninja -C "$qv_build" -n "$@" 2>/dev/null) || return 1
  grep -q "no work to do" <<<"$plan"
}
