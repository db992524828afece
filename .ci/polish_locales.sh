#!/usr/bin/env bash
# Makes the Polish locales the message cases use, in this machine's locale
# archive, and enables them in /etc/locale.gen so that locale-gen keeps
# them: pl_PL.UTF-8, pl_PL (ISO-8859-2, Debian's own name for it) and
# pl_PL.CP1250, which locale.gen does not list. Needs the locales package.
source "$(dirname "$0")/common.sh"

for entry in pl_PL.UTF-8:UTF-8 pl_PL:ISO-8859-2 pl_PL.CP1250:CP1250; do
  IFS=: read -r name charmap <<<"$entry"
  if grep -q "^# *$name $charmap\$" /etc/locale.gen; then
    sed -i "s/^# *\\($name $charmap\\)\$/\\1/" /etc/locale.gen
  elif ! grep -q "^$name $charmap\$" /etc/locale.gen; then
    echo "$name $charmap" >>/etc/locale.gen
  fi
  bounded 300 localedef -i pl_PL -f "$charmap" "$name"
  [ "$(LC_ALL=$name locale charmap)" = "$charmap" ] || { echo "the locale $name was not made" >&2; exit 1; }
done
