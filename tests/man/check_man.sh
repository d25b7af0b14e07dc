#!/usr/bin/env bash
# check_man.sh SOURCE_DIR MAN_DIR PAGE...
# Each page renders under groff -ww without a single warning, and vlmail.1
# names every setting the programs read (a setting added to the code and
# not to the manual fails here).
set -uo pipefail
source_dir=$1 man_dir=$2
shift 2
passed=0 failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

for page in "$@"; do
  file=$man_dir/$page.1
  if [[ ! -s $file ]]; then
    fail "$file is missing"
    continue
  fi
  warnings=$(LC_ALL=C.UTF-8 groff -ww -man -Tutf8 "$file" 2>&1 >/dev/null)
  if [[ -n $warnings ]]; then
    fail "$page.1 renders with warnings:"
    echo "$warnings"
  else
    passed=$((passed + 1))
  fi
done

# The settings: every value name the mailer and the settings reader ask
# for, and every "OAuth2 ..." name in Title Case anywhere in the sources
# (the OAuth values are read through names like these).
mapfile -t settings < <(
  { grep -rhoE '(ReadMailSetting|ReadValue)\("[^"]+"' "$source_dir/src" | sed -E 's/.*\("//; s/"$//'
    grep -rhoE '"OAuth2( [A-Z][A-Za-z]*)+"' "$source_dir/src" | tr -d '"'
  } | sort -u)
if ((${#settings[@]} < 10)); then
  fail "found only ${#settings[@]} setting names in the sources"
fi
for name in "${settings[@]}"; do
  if grep -qF "*$name*" "$source_dir/man/vlmail.1.scd"; then
    passed=$((passed + 1))
  else
    fail "the setting \"$name\" is not in vlmail.1"
  fi
done

echo "$passed passed, $failed failed"
((failed == 0))
