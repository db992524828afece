# Data past 4 GiB, where a 32-bit program's size_t, long and (without large
# file support) off_t no longer reach: offsets of reads and rereads, and
# lengths of tokens, must be kept in 64 bits on every target. The files are
# sparse, so they cost a few KiB of disk; their holes read as NUL bytes,
# which are token bytes like any other.
#
# The reference model reads a whole file into memory, which a 32-bit model
# cannot and a 64-bit one should not do for gigabytes. Each case therefore
# also writes a small file with the same tokens in the same order, in which
# only the long runs of NUL bytes inside tokens are shorter: in a token that
# reads the same both ways, by as much on one side of its middle as on the
# other; in one that does not, with its first differing pair kept. A
# token's value is even or odd by its last byte alone (every other digit
# has a weight that is a multiple of 16), and whether it reads the same both
# ways is kept too, so the small file's report from the model is the report
# the large one must get. Each case also spells that report out.

G=$((1 << 32))

# The file system under $TMPDIR must keep holes, or each case would write
# gigabytes.
past_4gib_need_sparse_files() {
  local probe=$scratch/sparse-probe kib
  truncate -s $((G + 4096)) "$probe" || skip "cannot make a file past 4 GiB here"
  kib=$(du -k "$probe" | cut -f1)
  rm -f "$probe"
  [ "$kib" -lt 1024 ] || skip "the file system here keeps no holes ($kib KiB for an empty 4 GiB file)"
}

# put_at FILE OFFSET TEXT: writes TEXT (a printf format) at OFFSET in FILE,
# leaving the rest as it is.
put_at() {
  # shellcheck disable=SC2059  # TEXT is a format on purpose
  printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# mirrored_token FILE LENGTH OFFSET:PAIR...: a token of LENGTH bytes at the
# start of FILE, NUL but for letters at each OFFSET from its start (a front
# letter) and at the same distance from its end (a back letter that
# normalises like it: PAIR is two letters, e.g. Bg, g becoming B). It reads
# the same both ways.
mirrored_token() {
  local file=$1 length=$2 pair offset
  shift 2
  : >"$file"
  truncate -s "$length" "$file"
  for pair in "$@"; do
    offset=${pair%%:*}
    pair=${pair#*:}
    put_at "$file" "$offset" "${pair:0:1}"
    put_at "$file" $((length - 1 - offset)) "${pair:1:1}"
  done
}

case_first_token_crosses_4gib() {
  past_4gib_need_sparse_files
  # The first token is 4 GiB + 101 bytes: NUL bytes, then A past the 4 GiB
  # mark (even; NUL against A, not mirrored). Every later token lies past
  # that mark: short ones, and two of 300 000 bytes that cross the
  # program's blocks and so are reread from the file past 4 GiB. The second
  # of those is all A but for a B just after its middle: only a reread from
  # the right place (not from 4 GiB lower, where there are only NULs) finds
  # it spoilt. The first (f and A, which normalise alike) reads the same
  # both ways and must be reread without an error.
  local later=$scratch/later half=150000
  {
    printf 'A AB 0 fA '
    head -c "$half" /dev/zero | tr '\0' f
    head -c "$half" /dev/zero | tr '\0' A
    printf ' '
    head -c "$half" /dev/zero | tr '\0' A
    printf B
    head -c $((half - 1)) /dev/zero | tr '\0' A
    printf ' Zz\n'
  } >"$later"
  truncate -s $((G + 100)) "$work/dane.txt"
  cat "$later" >>"$work/dane.txt"
  # The same with a first token of 101 bytes.
  head -c 100 /dev/zero >"$scratch/small"
  cat "$later" >>"$scratch/small"

  run
  expect_quiet_success
  expect_model_report "$scratch/small"
  # Even: the first, A, fA, both long ones and Zz (z reads as U, 30);
  # mirrored: A, 0, fA and the first long one; 992 empty tokens count on
  # both lines.
  expect_report 998 996
}

case_token_longer_than_4gib_reads_the_same_both_ways() {
  past_4gib_need_sparse_files
  # Reading 4 GiB twice under an emulator takes minutes; the targets that
  # need this case run it natively (32-bit x86 Linux, and 32-bit Windows
  # under Wine, whose programs run on the processor itself).
  runner_is_qemu && skip "a 4 GiB token reread under an emulator takes minutes"
  # A token of 4 GiB + 16 MiB, then AB. Its outer bytes, its first 64 and
  # its last bytes read the same both ways, so only rereading all of it
  # decides. The letters 1 MiB in from each end put one of each pair past
  # 4 GiB; those 2 GiB + 1 MiB in lie past 2 GiB on both sides. A reread
  # from an offset cut to 32 bits, or of a length cut to 32 bits, meets NULs
  # against letters there and finds the token spoilt.
  mirrored_token "$work/dane.txt" $((G + (16 << 20))) \
    0:Bg $(((1 << 20) + 5)):Ch $(((2 << 30) + (1 << 20) + 3)):Di
  printf ' AB' >>"$work/dane.txt"
  mirrored_token "$scratch/small" 24 0:Bg 5:Ch 9:Di
  printf ' AB' >>"$scratch/small"

  run
  expect_quiet_success
  expect_model_report "$scratch/small"
  # The token ends in g, which reads as B, 11: odd, and it is mirrored; AB
  # is odd and not mirrored; 998 empty tokens count on both lines.
  expect_report 998 999
}
