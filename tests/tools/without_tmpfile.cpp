// without_tmpfile COMMAND [ARGUMENT...]: runs COMMAND where opening an
// unnamed file (O_TMPFILE) fails with EOPNOTSUPP, as on a kernel or a file
// system that has none, so tests can reach the program's other way of
// writing its report. A seccomp filter does it, for the command and
// everything it starts; it needs no privileges.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
constexpr unsigned this_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned this_arch = AUDIT_ARCH_AARCH64;
#elif defined(__s390x__)
constexpr unsigned this_arch = AUDIT_ARCH_S390X;
#elif defined(__i386__)
constexpr unsigned this_arch = AUDIT_ARCH_I386;
#elif defined(__arm__) && !defined(__ARMEB__)
constexpr unsigned this_arch = AUDIT_ARCH_ARM;
#else
#error "no audit architecture known for this processor"
#endif

// The low 32 bits of a call's argument, where open flags live.
constexpr std::size_t flags_offset(int argument) {
  return offsetof(seccomp_data, args) + sizeof(std::uint64_t) * static_cast<std::size_t>(argument) +
         (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
}

constexpr unsigned tmpfile_bit = O_TMPFILE & ~O_DIRECTORY;

bool refuse_tmpfile() {
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(flags_offset(2))),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, tmpfile_bit),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, tmpfile_bit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: without_tmpfile COMMAND [ARGUMENT...]\n");
    return 2;
  }
  if (!refuse_tmpfile()) {
    std::fprintf(stderr, "without_tmpfile: seccomp: %s\n", std::strerror(errno));
    return 125;
  }
  execvp(argv[1], argv + 1);
  std::fprintf(stderr, "without_tmpfile: %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
