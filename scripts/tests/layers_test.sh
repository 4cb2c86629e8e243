#!/usr/bin/env bash
# The house's layers, read from the compiler's own dependency records of a built tree
# (ninja -t deps): every header an object was compiled with, generated ones included.
#   - An object of a program's target depends on no header under another program's folder.
#     The programs' folders: NyxConnSvr/ with nyxgatewaymod/ (the gateway), deskherald/,
#     bulletindesk/, gatehubsetup/, heraldsetup/ and each standins/<name>/.
#   - An object of the shared floor (model/, contracts/) depends on nothing of the tree but
#     ctl32/, src2/, framework/ and the floor.
#   - An object of tools/, testsupport/ or bench/ depends on no program's folder.
# Tests and their fixtures (a source under a tests/ folder, a target in one) are left out:
# a test may reach into what it tests.
#   layers_test.sh <top folder> <build tree>
set -uo pipefail
top=$(cd "${1:?top folder}" && pwd)
build=$(cd "${2:?build tree}" && pwd)

objects=$(ninja -C "$build" -t targets all | sed -n 's/^\([^:]*\.obj\): .*/\1/p')
if [ -z "$objects" ]; then
  echo "FAIL: no objects in $build"
  exit 1
fi

# One FAIL line for each object and header that cross a layer; the object's own source is
# its first record.
# shellcheck disable=SC2086
found=$(ninja -C "$build" -t deps $objects | awk -v top="$top/" -v build="$build/" '
  # The folder a path of the tree belongs to, for the rules above; "" outside the tree.
  function room(path,   parts) {
    if (index(path, build) == 1)
      path = substr(path, length(build) + 1)
    else if (index(path, top) == 1)
      path = substr(path, length(top) + 1)
    else if (substr(path, 1, 1) == "/")
      return ""
    split(path, parts, "/")
    if (parts[1] == "NyxConnSvr" || parts[1] == "nyxgatewaymod")
      return "gatehub"
    if (parts[1] == "standins")
      return "standins/" parts[2]
    return parts[1]
  }
  function program(r) {
    return r == "gatehub" || r == "deskherald" || r == "bulletindesk" || r == "gatehubsetup" ||
           r == "heraldsetup" || r ~ /^standins\//
  }
  function floor(r) { return r == "model" || r == "contracts" }
  function base(r) { return r == "ctl32" || r == "src2" || r == "framework" || floor(r) }
  function under_tests(path) { return path ~ /(^|\/)tests\// }

  /^[^ ].*\.obj: #deps/ {
    object = $1
    sub(/:$/, "", object)
    target_folder = object
    sub(/\/?CMakeFiles\/.*$/, "", target_folder)
    owner = room(target_folder "/")
    skip = under_tests(object) || owner == "" || !(program(owner) || floor(owner) || owner == "tools" ||
                                                   owner == "testsupport" || owner == "bench")
    first = 1
    next
  }
  /^    / {
    path = $1
    if (first) {
      first = 0
      if (under_tests(path))
        skip = 1
    }
    if (skip)
      next
    r = room(path)
    if (r == "" || r == owner)
      next
    if (floor(owner) && !base(r))
      printf "FAIL: %s (floor) depends on %s\n", object, path
    else if (!floor(owner) && program(r))
      printf "FAIL: %s (%s) depends on %s (%s)\n", object, owner, path, r
  }
' | sort -u)

if [ -n "$found" ]; then
  printf "%s\n" "$found"
  echo "$(wc -l <<<"$found") dependencies across the layers"
  exit 1
fi
echo "ok: $(wc -w <<<"$objects") objects keep to their layers"
