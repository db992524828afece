# The report is the user's file. It is reached as a plain open for writing
# reaches it (links, their protections, permissions, flags, mounts), and
# whatever way it is written keeps what a plain write keeps: owner, group,
# mode, ACL, extended attributes, other links, the kind of file. An
# ordinary report is still replaced in one step, by a new file.
#
# Most cases run twice, as root and as an unprivileged user who owns the
# working directory, since root may do what the user may not.

# report_setup: data and an old report, both the unprivileged user's, in a
# directory of theirs.
report_setup() {
  printf 'A AB 0' >"$work/dane.txt"
  plant_old_report
  chmod 644 "$work/wyniki.txt"
  chown -R 65534:65534 "$work"
}

# report_run WHO: runs the program as root or as the unprivileged user.
report_run() {
  if [ "$1" = root ]; then run; else run_as unprivileged; fi
}

# report_expect_stat FORMAT EXPECTED: stat -c FORMAT of the report.
report_expect_stat() {
  local got
  got=$(stat -c "$1" "$work/wyniki.txt")
  [ "$got" = "$2" ] || fail "the report's '$1' is '$got', expected '$2'"
}

report_needs_posix_root() {
  posix_only "POSIX files and permissions"
  need_root "to set owners and run as an unprivileged user"
}

case_ordinary_report_is_replaced_in_one_step() {
  report_needs_posix_root
  local who inode
  for who in root nobody; do
    echo "run as $who"
    report_setup
    chmod 604 "$work/wyniki.txt"
    inode=$(report_inode)
    report_run $who
    report_expect_replaced "$inode"
    report_expect_stat '%U:%G %a' "nobody:nogroup 604"
    expect_files dane.txt wyniki.txt
  done
}

case_report_the_user_may_not_write_is_refused() {
  report_needs_posix_root
  # The user's own read-only report in the user's own directory: a plain
  # open refuses it, though a rename would go through. Root may write it.
  report_setup
  chmod 444 "$work/wyniki.txt"
  run_as unprivileged
  expect_error wyniki.txt "Permission denied"
  expect_old_report
  report_expect_stat %a 444
  local inode
  inode=$(report_inode)
  run
  report_expect_replaced "$inode"
  report_expect_stat '%U:%G %a' "nobody:nogroup 444"

  # Immutable and append-only files refuse even root; so does a read-only
  # mount.
  local flag who
  for flag in i a; do
    for who in root nobody; do
      echo "flag +$flag, run as $who"
      report_setup
      chattr +$flag "$work/wyniki.txt" 2>/dev/null || skip "no file flags on this file system"
      cleanup_hooks+=("chattr -$flag '$work/wyniki.txt' 2>/dev/null")
      report_run $who
      expect_error wyniki.txt "Operation not permitted"
      chattr -$flag "$work/wyniki.txt"
      expect_old_report
    done
  done
  report_setup
  mount --bind -o ro "$work" "$work" 2>/dev/null || skip "bind mounts are not allowed here"
  cleanup_hooks+=("umount '$work' 2>/dev/null")
  mount -o remount,bind,ro "$work" 2>/dev/null
  for who in root nobody; do
    report_run $who
    expect_error wyniki.txt "Read-only file system"
    expect_old_report
  done
}

case_report_of_another_in_a_sticky_directory_is_refused_to_root() {
  report_needs_posix_root
  # In a world-writable sticky directory, another user's link to a file only
  # root may write, another user's regular file and another user's FIFO:
  # with the system's protections on, the kernel refuses a plain open of
  # each for root, and so it refuses the program.
  local row setting kind old
  for row in protected_symlinks:link protected_regular:file protected_fifos:fifo; do
    setting=/proc/sys/fs/${row%:*}
    kind=${row#*:}
    echo "$setting, a $kind"
    old=$(cat "$setting" 2>/dev/null) || skip "no $setting here"
    echo 1 >"$setting" 2>/dev/null || skip "cannot set $setting here"
    cleanup_hooks+=("echo $old >$setting")
    rm -rf "$work" && mkdir "$work" && chmod 1777 "$work"
    printf 'A AB 0' >"$work/dane.txt"
    printf 'root only' >"$scratch/secret"
    chmod 600 "$scratch/secret"
    case $kind in
      link) unprivileged ln -s "$scratch/secret" "$work/wyniki.txt" ;;
      file) unprivileged sh -c "printf 'an old report\nthat must survive\n' >'$work/wyniki.txt'" ;;
      fifo) unprivileged mkfifo -m 666 "$work/wyniki.txt" ;;
    esac
    run
    expect_error wyniki.txt "Permission denied"
    [ "$(cat "$scratch/secret")" = "root only" ] || fail "the root-only file was written"
    [ "$(stat -c '%U %a' "$scratch/secret")" = "root 600" ] || fail "the root-only file was changed"
    [ "$(stat -c %U "$work/wyniki.txt")" = nobody ] || fail "the report changed owner"
    [ "$kind" != file ] || expect_old_report
    expect_files dane.txt wyniki.txt
    echo "$old" >"$setting"
  done
}

case_report_link_to_a_device_or_fifo_is_written_through() {
  report_needs_posix_root
  # A character device and a FIFO are written, not replaced by a file.
  printf 'A AB 0' >"$work/dane.txt"
  mknod "$scratch/null" c 1 3 && chmod 666 "$scratch/null" || skip "cannot make a device node here"
  ln -s "$scratch/null" "$work/wyniki.txt"
  local who
  for who in root nobody; do
    report_run $who
    expect_quiet_success
    [ -c "$scratch/null" ] || fail "run as $who: the device node was replaced"
  done
  rm "$work/wyniki.txt"
  mkfifo -m 666 "$work/wyniki.txt"
  for who in root nobody; do
    timeout 10 cat "$work/wyniki.txt" >"$scratch/read" &
    local reader=$!
    report_run $who
    wait $reader || fail "run as $who: the FIFO's reader got nothing"
    expect_quiet_success
    [ -p "$work/wyniki.txt" ] || fail "run as $who: the FIFO was replaced"
    cmp -s "$scratch/read" <(printf 'b)\t998\nc)\t999') ||
      fail "run as $who: the FIFO's reader got $(od -c "$scratch/read" | head -3)"
  done
  expect_files dane.txt wyniki.txt
}

case_report_keeps_owner_and_group() {
  report_needs_posix_root
  # Root keeps the user's ownership; a user keeps a group of theirs; a
  # report the user may write but not give away is written in place.
  local inode
  report_setup
  chmod 640 "$work/wyniki.txt"
  inode=$(report_inode)
  run
  report_expect_replaced "$inode"
  report_expect_stat '%U:%G %a' "nobody:nogroup 640"

  report_setup
  chgrp users "$work/wyniki.txt"
  chmod 2660 "$work/wyniki.txt"
  inode=$(report_inode)
  run_as setpriv --reuid=65534 --regid=65534 --groups="$(getent group users | cut -d: -f3)"
  report_expect_replaced "$inode"
  report_expect_stat '%U:%G %a' "nobody:users 2660"

  report_setup
  chown root:root "$work/wyniki.txt"
  chmod 666 "$work/wyniki.txt"
  inode=$(report_inode)
  run_as unprivileged
  report_expect_in_place "$inode"
  report_expect_stat '%U:%G %a' "root:root 666"
  expect_files dane.txt wyniki.txt
}

# report_needs_acl: skips unless ACLs can be set here.
report_needs_acl() {
  command -v setfacl >/dev/null || skip "setfacl is not installed"
  touch "$scratch/probe"
  setfacl -m u:1234:r "$scratch/probe" 2>/dev/null || skip "no ACLs on this file system"
  rm "$scratch/probe"
}

# report_acl FILE: its ACL, one entry a line.
report_acl() { getfacl -cp "$1" 2>/dev/null; }

case_report_keeps_acl_and_extended_attributes() {
  report_needs_posix_root
  report_needs_acl
  command -v setfattr >/dev/null || skip "setfattr is not installed"
  local who inode acl attributes
  for who in root nobody; do
    echo "run as $who"
    report_setup
    chmod 640 "$work/wyniki.txt"
    setfacl -m u:1234:rw,g::r "$work/wyniki.txt"
    setfattr -n user.origin -v "kept by $who" "$work/wyniki.txt"
    # The directory's default ACL must not reach a replaced report.
    setfacl -d -m u:4321:rwx "$work"
    acl=$(report_acl "$work/wyniki.txt")
    attributes=$(getfattr --absolute-names -d -m 'user\.' "$work/wyniki.txt")
    inode=$(report_inode)
    report_run $who
    report_expect_replaced "$inode"
    [ "$(report_acl "$work/wyniki.txt")" = "$acl" ] ||
      fail "run as $who: the ACL is now $(report_acl "$work/wyniki.txt"), expected $acl"
    [ "$(getfattr --absolute-names -d -m 'user\.' "$work/wyniki.txt")" = "$attributes" ] ||
      fail "run as $who: the attributes are now $(getfattr --absolute-names -d -m 'user\.' "$work/wyniki.txt")"
    report_expect_stat '%U:%G %a' "nobody:nogroup 660"
    setfacl -k "$work"
  done
  # An extended attribute alone, no ACL, carried by the user: only the
  # owner's write permission on the new file lets them set it, which no
  # ACL gives here.
  rm "$work/wyniki.txt"
  report_setup
  [ -z "$(getfacl --omit-header --skip-base "$work/wyniki.txt" 2>/dev/null)" ] || fail "the report has an ACL"
  setfattr -n user.origin -v "kept alone" "$work/wyniki.txt"
  inode=$(report_inode)
  run_as unprivileged
  report_expect_replaced "$inode"
  [ "$(getfattr --absolute-names --only-values -n user.origin "$work/wyniki.txt")" = "kept alone" ] ||
    fail "the attribute was lost"
  report_expect_stat '%U:%G %a' "nobody:nogroup 644"
  expect_files dane.txt wyniki.txt
  # An ACL the old report did not have, inherited by the new file from the
  # directory, is taken away again.
  report_setup
  setfacl -d -m u:4321:rwx "$work"
  acl=$(report_acl "$work/wyniki.txt")
  inode=$(report_inode)
  run_as unprivileged
  report_expect_replaced "$inode"
  [ "$(report_acl "$work/wyniki.txt")" = "$acl" ] ||
    fail "the report gained $(report_acl "$work/wyniki.txt"), expected $acl"
  expect_files dane.txt wyniki.txt
}

case_new_report_is_created_as_a_plain_create_would() {
  report_needs_posix_root
  report_needs_acl
  # A new report gets the mode and ACL a plain create gives a file in the
  # same place: the directory's default ACL, with the mask from the
  # create mode and not the umask; or 0666 less the umask.
  local who mask
  for who in root nobody; do
    for mask in 022 077; do
      echo "run as $who, umask $mask"
      rm -f "$work/wyniki.txt" "$work/plain"
      setfacl -k "$work"
      printf 'A AB 0' >"$work/dane.txt"
      chown -R 65534:65534 "$work"
      if [ "$mask" = 077 ]; then setfacl -d -m u::rw,g::rw,o::r,u:1234:rw "$work"; fi
      local prefix=()
      [ $who = nobody ] && prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups)
      umask $mask
      "${prefix[@]}" touch "$work/plain"
      run_as "${prefix[@]}" env
      umask 022
      expect_quiet_success
      expect_report 998 999
      [ "$(stat -c '%U:%G %a' "$work/wyniki.txt")" = "$(stat -c '%U:%G %a' "$work/plain")" ] ||
        fail "the new report is $(stat -c '%U:%G %a' "$work/wyniki.txt"), a plain create gives $(stat -c '%U:%G %a' "$work/plain")"
      [ "$(report_acl "$work/wyniki.txt")" = "$(report_acl "$work/plain")" ] ||
        fail "the new report's ACL is $(report_acl "$work/wyniki.txt"), a plain create gives $(report_acl "$work/plain")"
    done
  done
  rm "$work/plain"
  expect_files dane.txt wyniki.txt
}

case_report_with_other_links_is_written_in_place() {
  report_needs_posix_root
  local who inode
  for who in root nobody; do
    echo "run as $who"
    report_setup
    rm -f "$work/other"
    ln "$work/wyniki.txt" "$work/other"
    inode=$(report_inode)
    report_run $who
    report_expect_in_place "$inode"
    cmp -s "$work/other" "$work/wyniki.txt" || fail "run as $who: the other link keeps the old report"
    [ "$(stat -c %h "$work/wyniki.txt")" = 2 ] || fail "run as $who: the links were broken"
  done
  expect_files dane.txt other wyniki.txt
}

case_bind_mounted_report_is_written_in_place() {
  report_needs_posix_root
  report_setup
  printf 'the mounted report' >"$scratch/mounted"
  chown 65534:65534 "$scratch/mounted"
  mount --bind "$scratch/mounted" "$work/wyniki.txt" 2>/dev/null || skip "bind mounts are not allowed here"
  cleanup_hooks+=("umount '$work/wyniki.txt' 2>/dev/null")
  local who
  for who in root nobody; do
    report_run $who
    expect_quiet_success
    cmp -s "$scratch/mounted" <(printf 'b)\t998\nc)\t999') || fail "run as $who: the mounted file was not written"
  done
  umount "$work/wyniki.txt"
  expect_old_report
}

case_report_in_a_directory_that_takes_no_new_file() {
  report_needs_posix_root
  # A directory the user may not change (0555), or may change but not read
  # (0333, so it cannot be synced): a writable report in it is written in
  # place, as a plain write would; a new one is created where a plain
  # create would be allowed.
  local mode inode
  for mode in 555 333; do
    echo "directory mode $mode"
    report_setup
    chmod 666 "$work/wyniki.txt"
    inode=$(report_inode)
    chmod $mode "$work"
    run_as unprivileged
    chmod 755 "$work"
    report_expect_in_place "$inode"
    expect_files dane.txt wyniki.txt
  done
  rm "$work/wyniki.txt"
  chmod 555 "$work"
  run_as unprivileged
  chmod 755 "$work"
  expect_error wyniki.txt "Permission denied"
  expect_files dane.txt
  chmod 333 "$work"
  run_as unprivileged
  chmod 755 "$work"
  expect_quiet_success
  expect_report 998 999
  expect_files dane.txt wyniki.txt
}

case_long_names_and_link_texts() {
  posix_only "symbolic links"
  printf 'A AB 0' >"$work/dane.txt"
  # A report's name of 249 to 255 bytes: the temporary name beside it must
  # still fit NAME_MAX.
  local length name inode
  for length in 249 252 255; do
    name=$scratch/$(printf 'r%.0s' $(seq "$length"))
    printf 'old' >"$name"
    ln -sfn "$name" "$work/wyniki.txt"
    inode=$(stat -c %i "$name")
    run
    expect_quiet_success
    cmp -s "$name" <(printf 'b)\t998\nc)\t999') || fail "a $length-byte name was not written"
    replaced_where_it_can "$inode" "$(stat -c %i "$name")" || fail "a $length-byte name was not replaced"
    rm "$name"
  done
  [ "$(ls -A "$scratch" | grep -c '^r')" = 0 ] || fail "left beside the target: $(ls -A "$scratch")"
  # A chain of links whose texts together pass PATH_MAX, which the kernel
  # follows: 30 links of about 200 bytes each.
  local chain=$scratch/chain i padding
  mkdir "$chain"
  padding=$(printf './%.0s' $(seq 100))
  printf 'old' >"$chain/end"
  ln -s "${padding}end" "$chain/l0"
  for i in $(seq 1 29); do ln -s "${padding}l$((i - 1))" "$chain/l$i"; done
  ln -sfn "$chain/l29" "$work/wyniki.txt"
  run
  expect_quiet_success
  cmp -s "$chain/end" <(printf 'b)\t998\nc)\t999') || fail "the end of the long chain was not written"
  [ "$(ls "$chain" | wc -l)" -eq 31 ] || fail "files left beside the chain: $(ls "$chain")"
}

case_failed_write_through_a_dangling_link_creates_nothing() {
  posix_only "symbolic links and file size limits"
  # Creating the report through a link to nothing, then failing to write
  # it, leaves the link dangling as before.
  printf 'A AB 0' >"$work/dane.txt"
  mkdir "$scratch/elsewhere"
  ln -s "$scratch/elsewhere/new" "$work/wyniki.txt"
  syscalls_run_fsize 5
  expect_error wyniki.txt "File too large"
  [ -z "$(ls -A "$scratch/elsewhere")" ] || fail "left behind: $(ls -A "$scratch/elsewhere")"
  expect_files dane.txt wyniki.txt
}

case_report_behind_a_link_to_the_root_directory() {
  report_needs_posix_root
  # The target's directory is "/" itself, which has no name before its
  # slash.
  printf 'A AB 0' >"$work/dane.txt"
  local target
  target=$(mktemp /liczarka-e2e-report.XXXXXX) || skip "cannot make a file in /"
  cleanup_hooks+=("rm -f '$target'")
  printf 'old' >"$target"
  ln -s "$target" "$work/wyniki.txt"
  local inode
  inode=$(stat -c %i "$target")
  run
  expect_quiet_success
  cmp -s "$target" <(printf 'b)\t998\nc)\t999') || fail "$target was not written"
  replaced_where_it_can "$inode" "$(stat -c %i "$target")" || fail "$target was not replaced"
  [ -z "$(find / -maxdepth 1 -name "${target#/}.*")" ] || fail "left in /: $(find / -maxdepth 1 -name "${target#/}.*")"
}

case_report_without_proc() {
  report_needs_posix_root
  command -v unshare >/dev/null || skip "unshare is not installed"
  unshare -m --propagation private true 2>/dev/null || skip "no mount namespaces here"
  # The sanitizers' runtime reads its options and the program's maps there.
  [ "$LICZARKA_SANITIZED" = 1 ] && skip "the sanitizers need /proc"
  # A chroot or a small container may have no /proc. A new report, an
  # ordinary one and one behind a link are still written whole, the
  # ordinary ones replaced, and nothing else is left.
  local program inode
  program=$(program_for_nobody)
  printf 'A AB 0' >"$work/dane.txt"
  mkdir "$work/sub"
  printf 'old' >"$work/sub/target"
  chmod 640 "$work/sub/target"
  chown -R 65534:65534 "$work"
  local who prefix step
  for who in root nobody; do
    prefix=()
    [ $who = nobody ] && prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    for step in new ordinary link; do
      echo "run as $who without /proc: $step report"
      case $step in
        new) rm -f "$work/wyniki.txt" ;;
        link) rm "$work/wyniki.txt" && ln -s sub/target "$work/wyniki.txt" ;;
      esac
      inode=$(stat -L -c %i "$work/wyniki.txt" 2>/dev/null)
      out=$scratch/stdout err=$scratch/stderr
      unshare -m --propagation private sh -c \
        'umount -l /proc && cd "$1" && shift && exec "$@"' sh "$work" "${prefix[@]}" $LICZARKA_RUNNER "$program" \
        >"$out" 2>"$err"
      rc=$?
      expect_quiet_success
      cmp -s "$work/wyniki.txt" <(printf 'b)\t998\nc)\t999') || fail "the report was not written"
      [ -z "$inode" ] || replaced_where_it_can "$inode" "$(stat -L -c %i "$work/wyniki.txt")" || fail "not replaced"
      expect_files dane.txt sub wyniki.txt
      [ "$(ls -A "$work/sub")" = target ] || fail "left beside the target: $(ls -A "$work/sub")"
    done
    [ "$(stat -c '%U %a' "$work/sub/target")" = "nobody 640" ] || fail "the target lost its owner or mode"
  done
}

# report_step_down N: makes and enters, one at a time, N directories of
# 200-byte names below the current one, deeper than any path may be long.
report_step_down() {
  local name i
  name=$(printf 'd%.0s' $(seq 200))
  for i in $(seq "$1"); do mkdir "$name" && cd "$name" || return 1; done
}

case_report_in_a_directory_deeper_than_path_max() {
  posix_only "directories deeper than PATH_MAX"
  # 25 levels of 200 bytes: no path from / to the report fits PATH_MAX,
  # yet a plain write works there, and so must every way the report is
  # written. Everything runs from inside, by short relative names.
  (
    cd "$work" && report_step_down 25 || fail "cannot make the deep directory"
    printf 'A AB 0' >dane.txt
    mkdir side
    local expected=$'b)\t998\nc)\t999' step inode
    for step in new ordinary link; do
      echo "deep: $step report"
      case $step in
        ordinary) chmod 604 wyniki.txt ;;
        link) printf 'old' >side/target && rm wyniki.txt && ln -s side/target wyniki.txt ;;
      esac
      inode=$(stat -L -c %i wyniki.txt 2>/dev/null)
      $LICZARKA_RUNNER "$LICZARKA" >"$scratch/stdout" 2>"$scratch/stderr"
      rc=$? out=$scratch/stdout err=$scratch/stderr
      expect_quiet_success
      [ "$(cat wyniki.txt)" = "$expected" ] || fail "the $step report was not written: $(cat wyniki.txt)"
      [ -z "$inode" ] || replaced_where_it_can "$inode" "$(stat -L -c %i wyniki.txt)" || fail "not replaced"
      [ "$(ls -A | tr '\n' ' ')" = "dane.txt side wyniki.txt " ] || fail "left behind: $(ls -A)"
    done
    [ "$(stat -c %a side/target)" = 644 ] || fail "the target lost its mode"
    [ "$(ls -A side)" = target ] || fail "left beside the target: $(ls -A side)"
    # A write through a link to nothing that fails takes the file it made
    # away again, down here too.
    rm wyniki.txt
    ln -s side/new wyniki.txt
    { prlimit --fsize=5 -- $LICZARKA_RUNNER "$LICZARKA" 2>&1 >"$scratch/stdout" | cat >"$scratch/stderr"; }
    rc=${PIPESTATUS[0]}
    expect_error wyniki.txt "File too large"
    [ "$(ls -A side)" = target ] || fail "left through the link: $(ls -A side)"
  ) || exit 1
}

case_report_in_a_directory_that_allows_no_renames() {
  report_needs_posix_root
  # An append-only directory takes new names but lets none be renamed or
  # removed; an immutable one takes nothing. Either is seen before any
  # name is made: the report is written in place, and run after run leaves
  # nothing of its own. A new report is made as a plain create would.
  local flag who inode run
  for flag in a i; do
    for who in root nobody; do
      echo "directory +$flag, run as $who"
      report_setup
      chmod 666 "$work/wyniki.txt"
      inode=$(report_inode)
      chattr +$flag "$work" 2>/dev/null || skip "no file flags on this file system"
      cleanup_hooks+=("chattr -$flag '$work' 2>/dev/null")
      for run in 1 2 3; do
        report_run $who
        report_expect_in_place "$inode"
        expect_files dane.txt wyniki.txt
      done
      chattr -$flag "$work"
    done
  done
  rm "$work/wyniki.txt"
  chattr +a "$work"
  run
  chattr -a "$work"
  if linux_additions; then
    expect_quiet_success
    expect_report 998 999
    expect_files dane.txt wyniki.txt
  else
    # A program that cannot read the directory's flags makes the new
    # report under a temporary name, which the directory then neither lets
    # it rename nor remove: the run fails, and says so.
    expect_error wyniki.txt "Operation not permitted"
    [ "$(ls -A "$work" | grep -c '^wyniki\.txt\.[A-Za-z0-9]\{6\}$')" = 1 ] ||
      fail "expected the temporary name alone beside the data: $(ls -A "$work")"
    rm -f "$work"/wyniki.txt.*
  fi
  rm -f "$work/wyniki.txt"
  chattr +i "$work"
  run
  chattr -i "$work"
  expect_error wyniki.txt "Operation not permitted"
  expect_files dane.txt
}

# report_flags FILE: the file flags lsattr shows.
report_flags() { lsattr -d "$1" 2>/dev/null | cut -d' ' -f1; }

case_report_keeps_its_file_flags() {
  report_needs_posix_root
  command -v lsattr >/dev/null || skip "e2fsprogs is not installed"
  # No atime updates, synchronous writes, no dump: a plain write keeps a
  # file's flags, and so does the new report that replaces it. Where the
  # new file cannot be given them, the report is written in place.
  local who inode flags
  for who in root nobody; do
    echo "run as $who"
    report_setup
    chattr +A +S +d "$work/wyniki.txt" 2>/dev/null || skip "no such file flags on this file system"
    flags=$(report_flags "$work/wyniki.txt")
    inode=$(report_inode)
    report_run $who
    report_expect_replaced "$inode"
    [ "$(report_flags "$work/wyniki.txt")" = "$flags" ] ||
      fail "run as $who: the flags are $(report_flags "$work/wyniki.txt"), expected $flags"
    report_expect_stat '%U:%G %a' "nobody:nogroup 644"
    expect_files dane.txt wyniki.txt
  done
  traceable && command -v strace >/dev/null || return 0
  local errno when
  report_setup
  chattr +A +S +d "$work/wyniki.txt"
  when=$(syscalls_call_number ioctl 'FS_IOC_SETFLAGS')
  if ! linux_additions; then
    # Without them no flag is read or set: the report was written in place.
    [ -z "$when" ] || fail "flags were set: $(cat "$scratch/rehearsal")"
    return 0
  fi
  [ -n "$when" ] || fail "the flags were not set: $(cat "$scratch/rehearsal")"
  for errno in EPERM EOPNOTSUPP EINVAL; do
    echo "setting the flags fails with $errno"
    report_setup
    chattr +A +S +d "$work/wyniki.txt"
    inode=$(report_inode)
    injected -e trace=ioctl -e inject=ioctl:error=$errno:when="$when"
    report_expect_in_place "$inode"
    [ "$(report_flags "$work/wyniki.txt")" = "$flags" ] || fail "$errno: the flags were lost"
    expect_files dane.txt wyniki.txt
  done
}

case_report_loses_set_id_bits_as_a_plain_write_does() {
  report_needs_posix_root
  # The kernel takes set-user-ID and set-group-ID bits off a file written
  # by someone who may not keep them, and a file capability off any file
  # written; a report ends up with the mode a plain write leaves on a copy
  # of it, and without its capability.
  local who mode
  for who in root nobody; do
    for mode in 4755 2775 6775 2765; do
      echo "run as $who, mode $mode"
      report_setup
      chmod $mode "$work/wyniki.txt"
      cp -p "$work/wyniki.txt" "$scratch/plain"
      if [ $who = root ]; then
        printf 'x' >"$scratch/plain"
      else
        unprivileged sh -c "printf x >'$scratch/plain'"
      fi
      report_run $who
      expect_quiet_success
      expect_report 998 999
      [ "$(stat -c %a "$work/wyniki.txt")" = "$(stat -c %a "$scratch/plain")" ] ||
        fail "the report's mode is $(stat -c %a "$work/wyniki.txt"), a plain write leaves $(stat -c %a "$scratch/plain")"
      rm "$scratch/plain"
    done
    command -v setfattr >/dev/null || continue
    echo "run as $who, a file capability"
    report_setup
    chmod 755 "$work/wyniki.txt"
    setfattr -n security.capability -v 0x0000000200200000000000000000000000000000 "$work/wyniki.txt" \
      2>/dev/null || skip "no file capabilities here"
    report_run $who
    expect_quiet_success
    expect_report 998 999
    ! getfattr -n security.capability "$work/wyniki.txt" >/dev/null 2>&1 ||
      fail "run as $who: the report kept its file capability"
  done
}

# report_loop_mount TYPE: a new TYPE file system in an image file, mounted
# through a loop device on $scratch/disk with $work moved onto it, owned by
# the unprivileged user; skips where the kernel, the tools or loop devices
# are not there.
report_loop_mount() {
  local disk=$scratch/disk size=64M force=-F
  [ "$1" = xfs ] && size=320M force=-f  # the least XFS makes
  command -v "mkfs.$1" >/dev/null || skip "mkfs.$1 is not installed"
  mountpoint -q "$disk" && { umount "$disk"; rm -rf "$disk"; }
  mkdir -p "$disk"
  rm -f "$scratch/$1.img"
  truncate -s "$size" "$scratch/$1.img"
  "mkfs.$1" -q $force "$scratch/$1.img" >/dev/null 2>&1 || fail "mkfs.$1 failed"
  mount -o loop "$scratch/$1.img" "$disk" 2>/dev/null ||
    skip "cannot mount a $1 image through a loop device here (no loop devices, or no $1)"
  cleanup_hooks+=("mountpoint -q '$disk' && umount '$disk'")
  work=$disk/work
  mkdir "$work"
  chmod 755 "$work"
}

# report_projid FILE: the file's project ID (lsattr -p).
report_projid() { lsattr -d -p "$1" 2>/dev/null | awk '{print $1}'; }

case_report_keeps_every_flag_and_its_project_id() {
  report_needs_posix_root
  command -v lsattr >/dev/null || skip "e2fsprogs is not installed"
  # Flags a user may set on some file systems only, outside the common
  # set, such as DAX (chattr +x, which an owner may set on ext4 and XFS),
  # and XFS's project ID (chattr -p), are kept as a plain write keeps
  # them: the new report is given them, or the report is written in place
  # where it cannot be. ext4 here has no project IDs (that needs a kernel
  # with quotas), so XFS gives them. qemu-user passes no FS_IOC_FSGETXATTR
  # to the kernel (the program is told ENOSYS, as by a kernel without
  # project IDs), so under an emulator the flag is checked alone.
  local fs who inode flags projid expected_projid when call errno
  for fs in ext4 xfs; do
    for who in root nobody; do
      echo "$fs, run as $who"
      report_loop_mount $fs
      report_setup
      expected_projid=0
      chattr +x "$work/wyniki.txt" || fail "chattr +x refused on $fs"
      if [ $fs = xfs ] && [ -z "$LICZARKA_RUNNER" ]; then
        chattr -p 42 "$work/wyniki.txt" || fail "chattr -p refused on $fs"
        expected_projid=42
      fi
      flags=$(report_flags "$work/wyniki.txt")
      inode=$(report_inode)
      report_run $who
      report_expect_replaced "$inode"
      [ "$(report_flags "$work/wyniki.txt")" = "$flags" ] ||
        fail "$fs, run as $who: the flags are $(report_flags "$work/wyniki.txt"), expected $flags"
      [ "$(report_projid "$work/wyniki.txt")" = "$expected_projid" ] ||
        fail "$fs, run as $who: project ID $(report_projid "$work/wyniki.txt"), expected $expected_projid"
      report_expect_stat '%U:%G %a' "nobody:nogroup 644"
      expect_files dane.txt wyniki.txt
    done
    traceable && command -v strace >/dev/null || continue
    # Refused, or taken and not kept (the call skipped and 0 returned):
    # written in place, keeping both.
    for call in FS_IOC_SETFLAGS FS_IOC_FSSETXATTR; do
      [ $call = FS_IOC_FSSETXATTR ] && [ $fs = ext4 ] && continue
      report_setup
      chattr +x "$work/wyniki.txt"
      [ "$expected_projid" = 42 ] && chattr -p 42 "$work/wyniki.txt"
      inode=$(report_inode)
      when=$(syscalls_call_number ioctl "$call")
      if ! linux_additions; then
        # Without them no flag or project ID is set on any file: the traced
        # run wrote the report in place, which kept both.
        [ -z "$when" ] || fail "$fs: $call was called: $(cat "$scratch/rehearsal")"
        expect_report 998 999
        [ "$(report_inode)" = "$inode" ] || fail "$fs: the report was replaced, not written in place"
        [ "$(report_flags "$work/wyniki.txt")" = "$flags" ] || fail "$fs: the flags were lost"
        [ "$(report_projid "$work/wyniki.txt")" = "$expected_projid" ] || fail "$fs: the project ID was lost"
        expect_files dane.txt wyniki.txt
        continue
      fi
      [ -n "$when" ] || fail "no $call: $(cat "$scratch/rehearsal")"
      for errno in error=EPERM error=EOPNOTSUPP retval=0; do
        echo "$fs: $call $errno"
        report_setup
        chattr +x "$work/wyniki.txt"
        [ "$expected_projid" = 42 ] && chattr -p 42 "$work/wyniki.txt"
        inode=$(report_inode)
        injected -e trace=ioctl -e inject=ioctl:$errno:when="$when"
        report_expect_in_place "$inode"
        [ "$(report_flags "$work/wyniki.txt")" = "$flags" ] || fail "$call $errno: the flags were lost"
        [ "$(report_projid "$work/wyniki.txt")" = "$expected_projid" ] || fail "$call $errno: the project ID was lost"
        expect_files dane.txt wyniki.txt
      done
    done
    umount "$scratch/disk"
  done
}

case_report_on_a_fuse_volume_that_refuses_chmod() {
  posix_only "FUSE volumes"
  # A FAT volume through FUSE (fusefat) makes no unnamed files and answers
  # chmod with ENOSYS: the new file cannot be given the old report's mode,
  # so the report is written in place, as a plain write writes it, and the
  # run succeeds with nothing left beside it. Where there is no report yet,
  # one is made under a temporary name and renamed.
  fuse_volume fat "$scratch/fat"
  work=$scratch/fat/work
  mkdir "$work"
  printf 'A AB 0' >"$work/dane.txt"
  plant_old_report
  local inode
  inode=$(report_inode)
  run
  report_expect_in_place "$inode"
  expect_files dane.txt wyniki.txt
  if traceable && command -v strace >/dev/null; then
    plant_old_report
    (cd "$work" && ASAN_OPTIONS="$asan_without_leaks" strace -qq -o "$scratch/trace" -e trace=fchmod \
      "$LICZARKA") >/dev/null 2>&1
    if linux_additions; then
      grep -q '^fchmod(.* = -1 ENOSYS' "$scratch/trace" ||
        fail "fchmod did not fail with ENOSYS here: $(cat "$scratch/trace")"
    else
      # Without them an existing report is written in place from the
      # start: no new file is made, and none is given a mode.
      [ ! -s "$scratch/trace" ] || fail "a mode was set: $(cat "$scratch/trace")"
    fi
    expect_report 998 999
    [ "$(report_inode)" = "$inode" ] || fail "the traced run replaced the report"
    expect_files dane.txt wyniki.txt
  fi
  rm "$work/wyniki.txt"
  run
  expect_quiet_success
  expect_report 998 999
  expect_files dane.txt wyniki.txt
}
