// A byte block that grows at its end without copying what it holds: its
// own pages, which mremap moves to a larger range when they no longer fit.
// So a PNG file assembled in memory never needs twice its size while it
// grows. Every failure is reported, never thrown.
#pragma once

#include <cstddef>
#include <cstdint>

struct HostGrowingBlock {
  HostGrowingBlock() = default;
  HostGrowingBlock(const HostGrowingBlock&) = delete;
  HostGrowingBlock& operator=(const HostGrowingBlock&) = delete;
  ~HostGrowingBlock();

  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
};

// Appends count bytes; false (the block unchanged) when no memory is left.
bool HostBlockAppend(HostGrowingBlock& block, const void* data, std::size_t count);
