#!/usr/bin/env bash
# Makes the locales the message cases use, in this machine's locale
# archive, and enables them in /etc/locale.gen so that locale-gen keeps
# them: pl_PL.UTF-8, pl_PL (ISO-8859-2, Debian's own name for it) and
# pl_PL.CP1250, which locale.gen does not list; and two 8-bit sets the
# program has no table for, ru_RU.KOI8-R and tr_TR.ISO-8859-9, where the
# system's reasons must be English. Needs the locales package.
source "$(dirname "$0")/common.sh"

for entry in pl_PL.UTF-8:pl_PL:UTF-8 pl_PL:pl_PL:ISO-8859-2 pl_PL.CP1250:pl_PL:CP1250 \
             ru_RU.KOI8-R:ru_RU:KOI8-R tr_TR.ISO-8859-9:tr_TR:ISO-8859-9; do
  IFS=: read -r name input charmap <<<"$entry"
  if grep -q "^# *$name $charmap\$" /etc/locale.gen; then
    sed -i "s/^# *\\($name $charmap\\)\$/\\1/" /etc/locale.gen
  elif ! grep -q "^$name $charmap\$" /etc/locale.gen; then
    echo "$name $charmap" >>/etc/locale.gen
  fi
  bounded 300 localedef -i "$input" -f "$charmap" "$name"
  [ "$(LC_ALL=$name locale charmap)" = "$charmap" ] || { echo "the locale $name was not made" >&2; exit 1; }
done
