// Every kernel table this build can run, on ranges that lie against an
// inaccessible page: a load one byte past the end of a range that ends at
// such a page, or one byte before a range that starts after one, crashes
// the test on any processor and in any build, not only under a sanitizer.
// The bytes on the other side of each range are of the kind the kernel is
// looking for, so one that uses bytes outside its range gives a wrong
// answer there.
//
// WebAssembly has no page protection, but a load past the end of the
// module's memory traps: there the readable pages are the memory's last,
// and only the ranges against the end lie against a guard. Those at the
// start are still caught by their wrong answers.
#include "scan_kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__wasm__)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using liczarka::ScanKernels;

// Readable pages between two inaccessible ones.
class GuardedPages {
 public:
  explicit GuardedPages(std::size_t readable_pages) {
#ifdef _WIN32
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    page_ = info.dwPageSize;
    size_ = (readable_pages + 2) * page_;
    void* p = ::VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    DWORD old = 0;
    if (p == nullptr || !::VirtualProtect(p, page_, PAGE_NOACCESS, &old) ||
        !::VirtualProtect(static_cast<unsigned char*>(p) + size_ - page_, page_, PAGE_NOACCESS, &old)) {
      throw std::runtime_error("no guarded pages");
    }
#elif defined(__wasm__)
    // The memory grows by 64 KiB pages; the new ones are its end. Without
    // exceptions, a failure here can only stop the test program.
    page_ = 65536;
    size_ = (readable_pages + 2) * page_;
    const std::size_t old_pages = __builtin_wasm_memory_grow(0, readable_pages);
    if (old_pages == SIZE_MAX) {
      std::fputs("no memory for the guarded pages\n", stderr);
      std::abort();
    }
    void* p = reinterpret_cast<unsigned char*>(old_pages * page_) - page_;
#else
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    size_ = (readable_pages + 2) * page_;
    void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED || ::mprotect(p, page_, PROT_NONE) != 0 ||
        ::mprotect(static_cast<unsigned char*>(p) + size_ - page_, page_, PROT_NONE) != 0) {
      throw std::runtime_error("no guarded pages");
    }
#endif
    base_ = static_cast<unsigned char*>(p);
  }
  ~GuardedPages() {
#ifdef _WIN32
    ::VirtualFree(base_, 0, MEM_RELEASE);
#elif defined(__wasm__)
    // WebAssembly memory never shrinks.
#else
    ::munmap(base_, size_);
#endif
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  // The first readable byte, right after an inaccessible page.
  unsigned char* begin() const { return base_ + page_; }
  // Just past the last readable byte, right before an inaccessible page.
  unsigned char* end() const { return base_ + size_ - page_; }

  // True while end() is still followed by nothing readable: in WebAssembly,
  // while nothing else has grown the memory past it.
  bool guarded() const {
#if defined(__wasm__)
    return reinterpret_cast<std::uintptr_t>(end()) == __builtin_wasm_memory_size(0) * page_;
#else
    return true;
#endif
  }

 private:
  std::size_t page_ = 0;
  std::size_t size_ = 0;
  unsigned char* base_ = nullptr;
};

constexpr std::size_t max_length = 300;
constexpr std::size_t max_start = 63;
// How far around a range the bytes are set: as far as the widest step of
// any kernel could stray.
constexpr std::size_t margin = 128;

std::vector<const ScanKernels*> tables() {
  const auto usable = liczarka::usable_kernels();
  return {usable.begin(), usable.end()};
}

// Fills [from, to) with bytes of one kind, cycling through `kind`.
void fill(unsigned char* from, unsigned char* to, const std::string& kind) {
  for (std::size_t i = 0; from + i < to; ++i) from[i] = static_cast<unsigned char>(kind[i % kind.size()]);
}

// A search over a range with none of what it looks for must run to the
// range's end and no further: the range ends at an inaccessible page, or
// starts `start` bytes after one, with what it looks for around it.
TEST(KernelBounds, FindReadsNothingOutsideItsRange) {
  const std::string spaces = " \t\n\v\f\r";
  std::string others;
  for (int c = 0; c < 256; ++c) {
    if (spaces.find(static_cast<char>(c)) == std::string::npos) others += static_cast<char>(c);
  }
  const GuardedPages pages(2);
  for (const ScanKernels* k : tables()) {
    for (const bool space : {true, false}) {
      const auto find = space ? k->find_space : k->find_token;
      const std::string& wanted = space ? spaces : others;
      const std::string& filler = space ? others : spaces;
      const char* name = space ? " find_space" : " find_token";
      for (std::size_t n = 0; n <= max_length; ++n) {
        for (std::size_t start = 0; start <= max_start; ++start) {
          ASSERT_TRUE(pages.guarded()) << "the memory grew past the guarded end";
          unsigned char* at_end = pages.end() - n;
          fill(at_end - margin, at_end, wanted);
          fill(at_end, pages.end(), filler);
          ASSERT_EQ(find(at_end, n), n) << k->name << name << ", " << n << " bytes against the end";
          unsigned char* after_start = pages.begin() + start;
          fill(pages.begin(), after_start, wanted);
          fill(after_start, after_start + n, filler);
          fill(after_start + n, after_start + n + margin, wanted);
          ASSERT_EQ(find(after_start, n), n)
              << k->name << name << ", " << n << " bytes " << start << " past the start";
        }
      }
    }
  }
}

// Two ranges that mirror each other, every pair compared: the front one
// `start` bytes after an inaccessible page and the back one ending at the
// other, then the other way round. The bytes around the front range and
// those around the back one differ, so a pair compared outside the ranges
// does not match.
TEST(KernelBounds, MirroredReadsNothingOutsideItsRanges) {
  const GuardedPages pages(2);
  const auto around = [&](unsigned char* range, std::size_t n, const char* kind) {
    fill(std::max(pages.begin(), range - margin), std::min(pages.end(), range + n + margin), kind);
  };
  for (const ScanKernels* k : tables()) {
    for (std::size_t n = 0; n <= max_length; ++n) {
      for (std::size_t start = 0; start <= max_start; ++start) {
        for (const bool front_first : {true, false}) {
          ASSERT_TRUE(pages.guarded()) << "the memory grew past the guarded end";
          unsigned char* first = pages.begin() + start;
          unsigned char* front = front_first ? first : pages.end() - n;
          unsigned char* back = front_first ? pages.end() - n : first;
          around(front, n, "Q");
          around(back, n, "R");
          // A..U at the front, mirrored at the back by themselves or by
          // f..z, which normalise to them.
          for (std::size_t i = 0; i < n; ++i) {
            front[i] = static_cast<unsigned char>('A' + i % 21);
            back[n - 1 - i] = static_cast<unsigned char>((i % 2 == 0 ? 'A' : 'f') + i % 21);
          }
          ASSERT_TRUE(k->mirrored(front, back + n, n))
              << k->name << ", " << n << " pairs " << start << " past the start, front "
              << (front_first ? "first" : "last");
        }
      }
    }
  }
}

}  // namespace
