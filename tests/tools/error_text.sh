# error_text NAME: the system's text for the error NAME (EIO: "Input/output
# error"), as the C library gives it in the C locale, so that a test can
# tell that a message passes on the reason a call failed with.
error_text() {
  LC_ALL=C perl -MPOSIX -e '$! = &{"POSIX::$ARGV[0]"}(); print "$!"' "$1"
}
