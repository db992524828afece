// The byte buffer's growth: geometric, so a token appended a piece at a
// time is copied a logarithmic number of times and takes at most twice its
// size; bounded by the room it is given; at a page boundary throughout.
#include "byte_buffer.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using liczarka::ByteBuffer;

constexpr std::size_t MiB = 1024 * 1024;

bool page_aligned(const ByteBuffer& b) {
  return reinterpret_cast<std::uintptr_t>(b.data()) % liczarka::page_bytes == 0;
}

// Appends `total` bytes in pieces of `piece`, with `room`; returns every
// capacity the buffer had, in order, and checks the bytes kept.
std::vector<std::size_t> capacities(std::size_t total, std::size_t piece, std::size_t room) {
  ByteBuffer b;
  std::vector<unsigned char> bytes(piece);
  std::vector<std::size_t> seen;
  for (std::size_t done = 0; done < total; done += piece) {
    for (std::size_t i = 0; i < piece; ++i) bytes[i] = static_cast<unsigned char>((done + i) * 7U);
    EXPECT_TRUE(b.append(bytes.data(), piece, room));
    if (seen.empty() || seen.back() != b.capacity()) seen.push_back(b.capacity());
  }
  EXPECT_EQ(b.size(), total);
  EXPECT_TRUE(page_aligned(b));
  for (std::size_t i = 0; i < total; i += 4093) {
    EXPECT_EQ(b.data()[i], static_cast<unsigned char>(i * 7U)) << "byte " << i;
  }
  return seen;
}

TEST(ByteBuffer, GrowsGeometrically) {
  // One byte at a time up to 1 MiB + 1: every growth at least doubles, so
  // there are at most 22, and the last takes 2 MiB (room for the next
  // megabyte), as a growth by the piece alone would not.
  const auto seen = capacities(MiB + 1, 1, static_cast<std::size_t>(-1) / 2);
  ASSERT_FALSE(seen.empty());
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i], 2 * seen[i - 1]) << "growth " << i << " from " << seen[i - 1];
  }
  EXPECT_LE(seen.size(), 22U);
  EXPECT_EQ(seen.back(), 2 * MiB);
}

TEST(ByteBuffer, GrowthStopsAtTheRoomGiven) {
  // Room for 3 MiB: growing past 2 MiB takes 3, not 4; past the room it
  // takes what is needed only.
  const std::size_t room = 3 * MiB;
  auto seen = capacities(3 * MiB, 4096, room);
  EXPECT_EQ(seen.back(), room);
  for (const std::size_t c : seen) EXPECT_LE(c, room);
  seen = capacities(3 * MiB + 8192, 4096, room);
  EXPECT_EQ(seen.back(), 3 * MiB + 8192);
}

TEST(ByteBuffer, OneLargeAppendTakesWhatItNeeds) {
  ByteBuffer b;
  std::vector<unsigned char> bytes(5 * MiB + 3, 0x5a);
  ASSERT_TRUE(b.append(bytes.data(), bytes.size()));
  EXPECT_EQ(b.capacity(), bytes.size());
  EXPECT_TRUE(page_aligned(b));
  b.clear();
  ASSERT_TRUE(b.append(bytes.data(), 10));
  EXPECT_EQ(b.capacity(), bytes.size()) << "clearing must keep the memory";
}

}  // namespace
