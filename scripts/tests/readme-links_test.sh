#!/usr/bin/env bash
# The README and the pages under docs/ as a newcomer meets them: every relative link and
# picture resolves (a file that exists, and a #section that is a heading of that file), every
# page of docs/ is linked from the README, every picture in docs/ is shown somewhere, and the
# README's first screen holds the two commands and the way to "Try it", which comes before any
# table of reference.
#   readme-links_test.sh [<top folder>]      (default: this clone)
set -uo pipefail
top=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The anchor a heading gets: lower case, punctuation but '-' and '_' dropped, spaces as '-'.
anchors_of() {
  sed -n 's/^#\{1,6\} \{1,\}//p' "$1" | tr '[:upper:]' '[:lower:]' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

# Every "](target)" of a page: links and pictures alike; code spans are left out, since
# their text is shown, not followed.
targets_of() {
  sed 's/`[^`]*`//g' "$1" | grep -o '\]([^)[:space:]]*)' | sed 's/^](//; s/)$//'
}

pages=("$top/README.md")
for page in "$top"/docs/*.md; do
  [ -f "$page" ] && pages+=("$page")
done

declare -A anchors
for page in "${pages[@]}"; do
  name=${page#"$top"/}
  [ -f "$page" ] || { fail "$name is missing"; continue; }
  while IFS= read -r target; do
    case "$target" in http://* | https://* | mailto:*) continue ;; esac
    path=${target%%#*}
    anchor=
    case "$target" in *'#'*) anchor=${target#*#} ;; esac
    file=$page
    [ -z "$path" ] || file=${page%/*}/$path
    if [ ! -e "$file" ]; then
      fail "$name links to $target: no such file"
      continue
    fi
    [ -n "$anchor" ] || continue
    [ -n "${anchors[$file]+set}" ] || anchors[$file]=$'\n'$(anchors_of "$file")$'\n'
    case "${anchors[$file]}" in
      *$'\n'"$anchor"$'\n'*) ;;
      *) fail "$name links to $target: no heading of ${file##*/} gives #$anchor" ;;
    esac
  done < <(targets_of "$page")
done

# What docs/ holds is reached from the pages: each page from the README, each picture from
# some page.
readme_targets=$'\n'$(targets_of "$top/README.md")$'\n'
for page in "$top"/docs/*.md; do
  [ -f "$page" ] || continue
  case "$readme_targets" in
    *$'\n'"docs/${page##*/}"$'\n'*) ;;
    *) fail "README.md does not link docs/${page##*/}" ;;
  esac
done
shown=$(for page in "${pages[@]}"; do
          [ -f "$page" ] && targets_of "$page" | sed "s|#.*||; s|^|${page%/*}/|"
        done | xargs -r -d '\n' realpath -m | sort -u)
pictures=("$top"/docs/*.png)
if [ -f "${pictures[0]}" ]; then
  while IFS= read -r picture; do
    fail "docs/${picture##*/} is shown by no page"
  done < <(realpath -m "${pictures[@]}" | sort | comm -23 - <(echo "$shown"))
fi

# The first screen: the command that sets up and runs the gateway, the one that sets up and
# runs every test (each on a line of its own, as a reader copies it), and the link to Try it.
first=$(head -n 30 "$top/README.md")
grep -qE '^    scripts/run-gateway\.sh( |$)' <<<"$first" || fail "README.md's first 30 lines hold no scripts/run-gateway.sh command"
grep -qE '^    scripts/test\.sh$' <<<"$first" || fail "README.md's first 30 lines hold no scripts/test.sh command"
grep -qF '](#try-it)' <<<"$first" || fail "README.md's first 30 lines do not link to Try it"

# Try it comes before any table of reference: a table above it shows pictures.
try_line=$(grep -n '^## Try it$' "$top/README.md" | head -n 1 | cut -d: -f1)
if [ -z "$try_line" ]; then
  fail "README.md has no section \"Try it\""
else
  tables=$(head -n "$try_line" "$top/README.md" | awk '
    /^\|/ { if (!start) start = NR; if (index($0, "![")) pictures = 1; next }
    start { if (!pictures) print start; start = 0; pictures = 0 }')
  for line in $tables; do fail "README.md line $line: a table of reference before Try it"; done
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "README.md and ${#pages[@]} page(s) checked: every link resolves"
