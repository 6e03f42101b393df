#!/usr/bin/env bash
# Runs scripts/run with a cmake that fails and packages that all look present:
# it must print the step it was on, the end of the captured log and the log's
# path, and exit non-zero without running anything. Then, on a build folder
# that is configured and up to date, a second run of the viewer must neither
# query the packages again nor configure nor build, print nothing of its own,
# and start qvrun with the data folder and the given switches. Last, the
# client's runs on that folder with stand-ins for vireo and qvserver: against
# a local server, and against another server.
set -u
script=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin"
printf '#!/bin/sh\necho "install ok installed"\n' >"$dir/bin/dpkg-query"
printf '#!/bin/sh\necho "configure output"\necho "CMake Error: the last words of a failed step"\nexit 3\n' >"$dir/bin/cmake"
chmod +x "$dir/bin/dpkg-query" "$dir/bin/cmake"
out=$(PATH="$dir/bin:$PATH" QV_RUN_BUILD_DIR="$dir/build" bash "$script" ticks=1 2>&1)
status=$?
expected=("run: configuring..."
          "run: that step failed (exit status 3); the end of its log:"
          "    CMake Error: the last words of a failed step"
          "run: full log: $dir/build/run-setup.log")
fail=0
[ "$status" -ne 0 ] || { echo "exit status 0 after a failed step"; fail=1; }
for line in "${expected[@]}"; do
  grep -qxF -- "$line" <<<"$out" || { echo "missing line: $line"; fail=1; }
done
grep -q "installing packages" <<<"$out" && { echo "installed although every package is present"; fail=1; }
[ "$fail" -eq 0 ] || { echo "--- output:"; echo "$out"; }

calls=$dir/calls
printf '#!/bin/sh\necho "dpkg-query $*" >>"%s"\necho "install ok installed"\n' "$calls" >"$dir/bin/dpkg-query"
printf '#!/bin/sh\necho "cmake $*" >>"%s"\nexit 3\n' "$calls" >"$dir/bin/cmake"
printf '#!/bin/sh\necho "ninja $*" >>"%s"\necho "ninja: no work to do."\n' "$calls" >"$dir/bin/ninja"
chmod +x "$dir/bin/ninja"
: >"$dir/build/build.ninja"
: >"$dir/build/CMakeCache.txt"
mkdir -p "$dir/build/tools/qvrun"
printf '#!/bin/sh\necho "qvrun $*"\n' >"$dir/build/tools/qvrun/qvrun"
chmod +x "$dir/build/tools/qvrun/qvrun"
: >"$calls"
out=$(PATH="$dir/bin:$PATH" QV_RUN_BUILD_DIR="$dir/build" bash "$script" viewer headless=1 frames=30 2>&1)
status=$?
root=$(cd "$(dirname "$script")/.." && pwd)
[ "$status" -eq 0 ] || { echo "second run: exit status $status"; fail=1; }
[ "$out" = "qvrun data=$root/data headless=1 frames=30" ] || { echo "second run printed: $out"; fail=1; }
grep -q "^dpkg-query" "$calls" && { echo "second run queried the packages again"; fail=1; }
grep -q "^cmake" "$calls" && { echo "second run configured or built"; fail=1; }
grep -q "^ninja .*-n" "$calls" || { echo "second run did not ask ninja whether qvrun is current"; fail=1; }
# When qvrun is out of date and the package list changed, the packages are
# checked again.
echo "# changed" >>"$dir/build/.packages-checked"
printf '#!/bin/sh\necho "[1/1] Linking CXX executable tools/qvrun/qvrun"\n' >"$dir/bin/ninja"
: >"$calls"
PATH="$dir/bin:$PATH" QV_RUN_BUILD_DIR="$dir/build" bash "$script" viewer ticks=1 >/dev/null 2>&1
grep -q "^dpkg-query" "$calls" || { echo "a changed stamp did not check the packages again"; fail=1; }

# The client against a local server, in a copy of the scripts (the run
# writes data/config.ini): the account is made from the sample file through
# adduser's standard input, the server listens on loopback with a scratch
# accounts file and the roles kept in the build folder, the client gets the
# server's list port and the account as its remembered one (the other
# settings kept); the password shows nowhere; the server stops with the client.
printf '#!/bin/sh\necho "ninja: no work to do."\n' >"$dir/bin/ninja"
tree=$dir/tree
mkdir -p "$tree/scripts" "$tree/data/server" "$dir/build/client/entry" "$dir/build/tools/qvserver"
cp "$root/scripts/run" "$root/scripts/common.sh" "$tree/scripts/"
printf '[account]\nname = tester\npassword = "pw-123"\n' >"$tree/data/server/sample_account.ini"
printf '[Graph]\nW = 640\n[User]\nAccount = "old"\nLastLoginRole = "r"\n' >"$tree/data/config.ini"
cat >"$dir/build/tools/qvserver/qvserver" <<EOF
#!/bin/bash
if [ "\$1" = adduser ]; then
  read -r a; read -r b
  echo "adduser \$2 \$3 \$4 \$([ "\$a" = "\$b" ] && printf %s "\$a" | md5sum | cut -c1-8)" >>"$calls"
  exit 0
fi
echo "serve \$*" >>"$calls"
sleep 0.3
echo "list server on 127.0.0.1:4567, login server on port 1, game server on port 2"
trap 'echo stopped >>"$calls"; exit 0' TERM
while :; do sleep 0.05; done
EOF
printf '#!/bin/sh\necho "vireo $*"\necho "in $(pwd)"\n' >"$dir/build/client/entry/vireo"
chmod +x "$dir/build/tools/qvserver/qvserver" "$dir/build/client/entry/vireo"
# The last run's log is still there, with its port: the server (which names
# its port a moment after it starts) must be the one the client gets.
mkdir -p "$dir/build/play"
echo "list server on 127.0.0.1:1111, login server on port 1, game server on port 2" >"$dir/build/play/qvserver.log"
: >"$calls"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY PATH="$dir/bin:$PATH" QV_RUN_BUILD_DIR="$dir/build" \
      bash "$tree/scripts/run" frames=5 2>&1)
status=$?
[ "$status" -eq 0 ] || { echo "client run: exit status $status"; fail=1; }
# frames=N given: the client runs that many headless frames, no default before it.
for line in "run: no display: the client runs headless" \
            "vireo ur config=vireo_engine.ini ip=127.0.0.1 port=4567 frames=5" "in $tree/data"; do
  grep -qxF -- "$line" <<<"$out" || { echo "client run: missing line: $line"; fail=1; }
done
grep -qF "log in as 'tester'" <<<"$out" || { echo "client run: the account is not named"; fail=1; }
if grep -qF "pw-123" <<<"$out" || grep -qF "pw-123" "$calls" "$dir/build/play/qvserver.log"; then
  echo "client run: the password was shown"; fail=1
fi
accounts=$(sed -n 's/^adduser tester --accounts \([^ ]*\) .*/\1/p' "$calls")
grep -qxF "adduser tester --accounts $accounts $(printf %s pw-123 | md5sum | cut -c1-8)" "$calls" ||
  { echo "client run: the account was not made from the sample file: $(cat "$calls")"; fail=1; }
grep -qxF "serve --host 127.0.0.1 --accounts $accounts --roles $dir/build/play/roles.txt --scenario $tree/data/server/sample_scenario.lua --path-map $tree/data/scene/sample/path.dat --items $tree/data" "$calls" ||
  { echo "client run: the server's switches: $(cat "$calls")"; fail=1; }
[ "$(tail -1 "$calls")" = stopped ] || { echo "client run: the server was not stopped: $(cat "$calls")"; fail=1; }
{ [ -n "$accounts" ] && [ ! -e "$accounts" ]; } || { echo "client run: the scratch accounts file was left"; fail=1; }
[ "$(cat "$tree/data/config.ini")" = "$(printf '[Graph]\nW = 640\n[User]\nAccount = "tester"\nLastLoginRole = "r"')" ] ||
  { echo "client run: config.ini is now: $(cat "$tree/data/config.ini")"; fail=1; }

# Another server: no local one, its host and port to the client; a bad
# address is refused before anything runs.
: >"$calls"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY PATH="$dir/bin:$PATH" QV_RUN_BUILD_DIR="$dir/build" \
      bash "$tree/scripts/run" server=game.example:7000 frames=1 2>&1)
grep -qxF "vireo ur config=vireo_engine.ini ip=game.example port=7000 frames=1" <<<"$out" ||
  { echo "remote run printed: $out"; fail=1; }
[ ! -s "$calls" ] || { echo "remote run started a server: $(cat "$calls")"; fail=1; }
for bad in "server=host" "server=host:0" "server=host:70000" "server=a;b:1"; do
  PATH="$dir/bin:$PATH" QV_RUN_BUILD_DIR="$dir/build" bash "$tree/scripts/run" "$bad" >/dev/null 2>&1
  [ $? -eq 2 ] || { echo "$bad was not refused"; fail=1; }
done
exit "$fail"
