#!/usr/bin/env bash
# Checks a Debian package of liczarka as a user meets it, run as root on a
# Debian machine: usage .ci/debian.sh BUILD_DIR (a native build whose
# `cpack` has made liczarka_*_<arch>.deb; its reference model tool gives the
# expected report). The package holds the program and its two manual pages
# (and the page, when the build was given one) and nothing else, `dpkg -i` installs it, the installed program writes the
# example's report and speaks Polish under a Polish locale (pl_PL.UTF-8,
# made by .ci/run), `man liczarka` and `man -L pl liczarka` find the pages,
# and `dpkg -r` removes every file it brought.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1

fail() {
  echo "debian.sh: $*" >&2
  exit 1
}

arch=$(dpkg --print-architecture)
deb=$(ls "$build"/liczarka_*_"$arch".deb)
echo "$deb:"
dpkg-deb --info "$deb"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb is not for $arch"
[ -z "$(dpkg-deb -f "$deb" Depends)" ] || fail "the static program should depend on nothing"
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort | tr '\n' ' ')
# The build packs the page too when it was given one (LICZARKA_WEB_PAGE).
page=$(sed -n 's/^LICZARKA_WEB_PAGE:[A-Z]*=//p' "$build/CMakeCache.txt")
expected="./usr/bin/liczarka ./usr/share/man/man1/liczarka.1 ./usr/share/man/pl/man1/liczarka.1 "
[ -z "$page" ] ||
  expected="./usr/bin/liczarka ./usr/share/doc/liczarka/liczarka.html ./usr/share/man/man1/liczarka.1 ./usr/share/man/pl/man1/liczarka.1 "
[ "$files" = "$expected" ] ||
  fail "the package holds '$files', not just '$expected'"

# A package left behind by an earlier run on this machine would hide a
# failing install or removal.
if dpkg -s liczarka >/dev/null 2>&1; then dpkg --purge liczarka; fi
[ ! -e /usr/bin/liczarka ] || fail "/usr/bin/liczarka exists before the package is installed"

dpkg -i "$deb"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/run"
cp example/dane.txt "$scratch/run/"
(cd "$scratch/run" && /usr/bin/liczarka)
"$build/tests/liczarka_model" example/dane.txt "$scratch/expected"
cmp "$scratch/run/wyniki.txt" "$scratch/expected" ||
  fail "the installed program's report differs from the model's: $(od -c "$scratch/run/wyniki.txt")"
echo "installed /usr/bin/liczarka on the example: $(tr '\t\n' ' /' <"$scratch/run/wyniki.txt")"
if [ -n "$page" ]; then
  cmp /usr/share/doc/liczarka/liczarka.html "$page" || fail "the installed page differs from $page"
  echo "installed /usr/share/doc/liczarka/liczarka.html ($(stat -c %s "$page") bytes)"
fi

[ "$(man -w liczarka)" = /usr/share/man/man1/liczarka.1 ] || fail "man does not find the installed page"
MANPAGER=cat MANWIDTH=80 man liczarka 2>/dev/null | grep -q 'liczarka.*dane\.txt' ||
  fail "man liczarka shows no page about the program"
echo "man liczarka: $(MANPAGER=cat MANWIDTH=80 man liczarka 2>/dev/null | sed -n '4p' | tr -s ' ')"

[ "$(man -L pl -w liczarka)" = /usr/share/man/pl/man1/liczarka.1 ] || fail "man -L pl does not find the Polish page"
LC_ALL=pl_PL.UTF-8 MANPAGER=cat MANWIDTH=80 man -L pl liczarka 2>/dev/null | grep -q 'jest programem wsadowym' ||
  fail "man -L pl liczarka shows no Polish page"
# The installed static program speaks Polish with nothing installed beside it.
(cd "$scratch/run" && rm dane.txt && LC_ALL=pl_PL.UTF-8 /usr/bin/liczarka 2>"$scratch/message") && fail "no data, yet success"
[ "$(cat "$scratch/message")" = "liczarka: dane.txt: Nie ma takiego pliku ani katalogu" ] ||
  fail "the installed program's message under a Polish locale: $(cat "$scratch/message")"
echo "installed /usr/bin/liczarka under a Polish locale: $(cat "$scratch/message")"

installed=$(dpkg -L liczarka)
dpkg -r liczarka
! dpkg -s liczarka >/dev/null 2>&1 || fail "the package is still installed after dpkg -r"
while read -r path; do
  [ -d "$path" ] && continue  # directories other packages share stay
  [ ! -e "$path" ] || fail "$path is left after dpkg -r"
done <<<"$installed"
[ ! -e /usr/bin/liczarka ] && [ ! -e /usr/share/man/man1/liczarka.1 ] &&
  [ ! -e /usr/share/man/pl/man1/liczarka.1 ] && [ ! -e /usr/share/doc/liczarka/liczarka.html ] ||
  fail "a file of the package is left after dpkg -r"
echo "the package installs, works and removes cleanly"
