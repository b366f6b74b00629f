#!/usr/bin/env bash
# Loads other projects' suites of test pictures (the Debian source packages
# of Pillow, libpng, libtiff, libjpeg-turbo, giflib and exiv2) with two builds
# of the image library and lists every answer or picture that changed: each
# file's information query, full loads, reduced loads at 1/2, 1/4 and 1/8, the
# thumbnail worker's load and a second page, strict and with damage accepted
# (bench/suite_answers.cpp says what each line holds).
#
#   scripts/compare-suites.sh [--base REF | --base-answers FILE] [--tool PATH]
#                             [--jobs N] [--time-limit SECONDS] [--out DIR]
#
#   --base REF           the "before" build: this git ref, exported into the
#                        cache with the tool's source added (default 4e5d510)
#   --base-answers FILE  the "before" answers of an earlier run, in place of a
#                        build; the files it names are the ones loaded
#   --tool PATH          the "after" tool, already built (such as the ASan
#                        tree's build/native/bench/suite_answers); default:
#                        built in this tree's build/bench (Release)
#   --jobs N             files loaded at once (default 3)
#   --time-limit S       seconds one file may take for all its loads (60)
#   --out DIR            where the answers and the differences go
#                        (default ~/.cache/pictureviewer-suites/run)
#
# Each file is loaded in a process of its own: one that crashes, ends with a
# sanitizer's report or passes its time limit is recorded as such (mode
# "process") with its error output kept under DIR, and the run goes on.
# Sources, exported trees and builds live in ${PV_SUITES_CACHE:-~/.cache/pictureviewer-suites}.
# The exit status is 0 when nothing changed, 1 when something did.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cache=${PV_SUITES_CACHE:-$HOME/.cache/pictureviewer-suites}
base_ref=4e5d510
base_answers=
new_tool=
jobs=3
limit=60
out=$cache/run

# Each suite: its Debian source package, then its folders of test pictures.
# Every file whose extension a format claims is taken from the whole
# package; from these folders, other binary files too (no extension, or one
# no format claims), which the load then probes.
suites=(
  "pillow Tests/images"
  "libpng1.6 contrib/pngsuite contrib/testpngs"
  "tiff test/images"
  "libjpeg-turbo testimages"
  "giflib pic tests"
  "exiv2 test/data"
)

say() { echo "compare-suites: $*" >&2; }
die() { say "$*"; exit 2; }
usage() { sed -n '9,22p' "$0" >&2; exit 2; }

while [ $# -gt 0 ]; do
  case $1 in
    --base) base_ref=${2:?}; shift 2 ;;
    --base-answers) base_answers=$(realpath "${2:?}"); shift 2 ;;
    --tool) new_tool=$(realpath "${2:?}"); shift 2 ;;
    --jobs) jobs=${2:?}; shift 2 ;;
    --time-limit) limit=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done
[[ $jobs =~ ^[1-9][0-9]*$ && $limit =~ ^[1-9][0-9]*$ ]] || usage
[ -z "$base_answers" ] || [ -f "$base_answers" ] || die "no such answers file: $base_answers"

# ---------------------------------------------------------------- sources
# apt-get source fetches the newest version apt knows; when a mirror no longer
# serves it, the older versions apt lists are tried in turn.
fetch_suite() {
  local pkg=$1 version
  ls -d "$cache/src/$pkg"-[0-9]*/ >/dev/null 2>&1 && return 0
  say "fetching the source package $pkg"
  mkdir -p "$cache/src"
  if ! (cd "$cache/src" && apt-get source -q "$pkg" >"$cache/src/$pkg.log" 2>&1); then
    for version in $(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -rV); do
      (cd "$cache/src" && apt-get source -q "$pkg=$version" >>"$cache/src/$pkg.log" 2>&1) && break
    done
  fi
  ls -d "$cache/src/$pkg"-[0-9]*/ >/dev/null 2>&1 ||
    die "cannot fetch $pkg (deb-src entries and 'apt-get update' needed; see $cache/src/$pkg.log)"
}

suite_dir() { find "$cache/src" -mindepth 1 -maxdepth 1 -type d -name "$1-[0-9]*" -printf '%f\n' | sort | head -n 1; }

# Prints the suite's picture files, relative to $cache/src, sorted.
collect_suite() {
  local pkg=$1 dir folder
  shift
  dir=$(suite_dir "$pkg")
  (
    cd "$cache/src"
    find "$dir" -type f | sort >"$out/all.tmp"
    "$new_tool" --known --list "$out/all.tmp" || true
    for folder in "$@"; do
      [ -d "$dir/$folder" ] || continue
      find "$dir/$folder" -type f | sort >"$out/folder.tmp"
      "$new_tool" --known --list "$out/folder.tmp" >"$out/known.tmp" || true
      comm -23 "$out/folder.tmp" "$out/known.tmp" | while IFS= read -r f; do
        if [ "$(file -b --mime-encoding "$f")" = binary ]; then printf '%s\n' "$f"; fi
      done
    done
  ) | sort -u
  rm -f "$out"/*.tmp
}

# ---------------------------------------------------------------- builds
deps_prefix() { "$1/scripts/build-deps.sh" native | tail -n 1; }

# Builds bench/suite_answers in the Release tree BUILD of the source tree SRC.
build_tool() {
  local src=$1 build=$2
  if [ ! -f "$build/CMakeCache.txt" ]; then
    say "configuring $build"
    cmake -G Ninja -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPV_BENCH=ON -DPV_TESTS=OFF \
      -DPV_DEPS_PREFIX="$(deps_prefix "$src")" >"$out/configure.log" 2>&1 ||
      die "cannot configure $build (see $out/configure.log)"
  fi
  cmake --build "$build" -j 3 --target suite_answers >"$out/build.log" 2>&1 ||
    die "cannot build the tool in $build (see $out/build.log)"
}

# Exports REF into the cache, adds this tree's tool to it (the same source on
# both sides) and builds it; prints the tool's path.
build_ref_tool() {
  local commit tree
  commit=$(git -C "$here" rev-parse --verify "$1^{commit}") || die "unknown git ref $1"
  tree=$cache/trees/$commit
  if [ ! -f "$tree/CMakeLists.txt" ]; then
    mkdir -p "$tree"
    git -C "$here" archive "$commit" | tar -x -C "$tree"
  fi
  cp "$here/bench/suite_answers.cpp" "$tree/bench/"
  grep -q suite_answers "$tree/bench/CMakeLists.txt" ||
    printf '%s\n' "add_executable(suite_answers suite_answers.cpp)" \
      "target_link_libraries(suite_answers PRIVATE imagelib)" >>"$tree/bench/CMakeLists.txt"
  build_tool "$tree" "$tree/build/bench"
  echo "$tree/build/bench/bench/suite_answers"
}

# ---------------------------------------------------------------- runs
# One file ("N<tab>name") in a process of its own, within the time limit;
# its answers go to parts/N.tsv and its time to parts/N.time.
answer_one() {
  local n=${1%%$'\t'*} file=${1#*$'\t'} start rc
  start=$(date +%s%N)
  rc=0
  timeout -k 5 "$limit" "$tool" "$file" >"$parts/$n.tsv" 2>"$parts/$n.err" || rc=$?
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    printf '%s\tprocess\ttime-out after %ss\n' "$file" "$limit" >>"$parts/$n.tsv"
  elif [ "$rc" -ne 0 ]; then
    printf '%s\tprocess\tcrash, exit status %s\n' "$file" "$rc" >>"$parts/$n.tsv"
  fi
  [ "$rc" -eq 0 ] || cp "$parts/$n.err" "$failures/$(printf '%s' "$file" | tr '/' '_').err"
  printf '%s\t%s\n' "$(( ($(date +%s%N) - start) / 1000000 ))" "$file" >"$parts/$n.time"
}
export -f answer_one

# Runs TOOL over files.txt into NAME.tsv (with NAME-failures/ and NAME-times.tsv).
run_answers() {
  local name=$1 count started
  export tool=$2 limit parts=$out/parts-$name failures=$out/$name-failures
  rm -rf "$parts" "$failures"
  mkdir -p "$parts" "$failures"
  count=$(wc -l <"$out/files.txt")
  say "$name: $count files, $jobs at a time, with $tool"
  started=$SECONDS
  # shellcheck disable=SC2016
  (cd "$cache/src" && awk '{ print NR "\t" $0 }' "$out/files.txt" |
    xargs -d '\n' -n 1 -P "$jobs" bash -c 'answer_one "$1"' _)
  seq -f "$parts/%.0f.tsv" 1 "$count" | xargs cat >"$out/$name.tsv"
  seq -f "$parts/%.0f.time" 1 "$count" | xargs cat | sort -rn >"$out/$name-times.tsv"
  rm -rf "$parts"
  rmdir "$failures" 2>/dev/null || true
  say "$name: $((SECONDS - started)) s; slowest files (ms):"
  head -n 5 "$out/$name-times.tsv" | sed 's/^/    /' >&2
}

# ---------------------------------------------------------------- main
mkdir -p "$out"
out=$(realpath "$out")
if [ -z "$new_tool" ]; then
  build_tool "$here" "$here/build/bench"
  new_tool=$here/build/bench/bench/suite_answers
fi

if [ -n "$base_answers" ]; then
  cut -f 1 "$base_answers" | uniq >"$out/files.txt"
  for suite in "${suites[@]}"; do fetch_suite "${suite%% *}"; done
else
  : >"$out/files.txt"
  for suite in "${suites[@]}"; do
    fetch_suite "${suite%% *}"
    # shellcheck disable=SC2086
    collect_suite $suite >>"$out/files.txt"
  done
  base_tool=$(build_ref_tool "$base_ref")
fi
say "files by suite:"
cut -d / -f 1 "$out/files.txt" | uniq -c | sed 's/^/   /' >&2

[ -n "$base_answers" ] || { run_answers before "$base_tool"; base_answers=$out/before.tsv; }
run_answers after "$new_tool"

# Every (file, mode) whose line differs, grouped by file, then a summary.
awk -F '\t' '
  function rest(line) { sub(/^[^\t]*\t[^\t]*\t/, "", line); return line }
  function note(file, mode) {
    if (!(file in modes)) order[++files] = file
    if (!((file, mode) in seen)) { seen[file, mode]; modes[file] = modes[file] "\t" mode }
    if (!(mode in modeSeen)) { modeSeen[mode]; modeOrder[++modeCount] = mode }
  }
  NR == FNR { note($1, $2); before[$1, $2] = rest($0); next }
  { note($1, $2); after[$1, $2] = rest($0) }
  END {
    print "columns: result damaged width height pixel-type bytes-per-row images hash [description]"
    for (i = 1; i <= files; ++i) {
      file = order[i]
      count = split(substr(modes[file], 2), list, "\t")
      shown = 0
      for (j = 1; j <= count; ++j) {
        mode = list[j]; key = file SUBSEP mode; ++compared
        if (mode == "process") { if (key in before) crashesBefore++; if (key in after) crashesAfter++ }
        b = (key in before) ? before[key] : "(none)"; a = (key in after) ? after[key] : "(none)"
        if (a == b) continue
        if (!shown++) { print ""; print file; changedFiles++ }
        printf "  %-11s before %s\n  %-11s after  %s\n", mode, b, "", a
        changed++; byMode[mode]++
        split(b, bf, "\t"); split(a, af, "\t")
        if (bf[1] != af[1]) otherResult++
      }
    }
    print ""
    printf "summary: %d answers compared, %d changed in %d files (%d with another result code)\n", \
      compared, changed, changedFiles, otherResult
    if (changed) {
      printf "changed by mode:"
      for (i = 1; i <= modeCount; ++i) if (modeOrder[i] in byMode) printf " %s %d", modeOrder[i], byMode[modeOrder[i]]
      print ""
    }
    printf "crashes and time-outs: %d before, %d after\n", crashesBefore, crashesAfter
    exit (changed > 0 || crashesAfter > 0)
  }' "$base_answers" "$out/after.tsv" | tee "$out/differences.txt"
