#include "host/output/HostPngFilter.h"

#include <cstring>

namespace {

// The heuristic's cost of one filtered byte: its distance from zero as a
// signed byte.
inline std::uint32_t Cost(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// Each filter writes n bytes to out and returns its cost. The loops keep
// one byte per step with no carried state, so the compiler vectorises them.
template <int Bpp>
std::uint64_t Sub(const std::uint8_t* x, std::size_t n, std::uint8_t* out) {
  std::uint64_t cost = 0;
  for (std::size_t i = 0; i < Bpp; ++i) cost += Cost(out[i] = x[i]);
  for (std::size_t i = Bpp; i < n; ++i) cost += Cost(out[i] = static_cast<std::uint8_t>(x[i] - x[i - Bpp]));
  return cost;
}

std::uint64_t Up(const std::uint8_t* x, const std::uint8_t* b, std::size_t n, std::uint8_t* out) {
  std::uint64_t cost = 0;
  for (std::size_t i = 0; i < n; ++i) cost += Cost(out[i] = static_cast<std::uint8_t>(x[i] - b[i]));
  return cost;
}

template <int Bpp>
std::uint64_t Average(const std::uint8_t* x, const std::uint8_t* b, std::size_t n, std::uint8_t* out) {
  std::uint64_t cost = 0;
  for (std::size_t i = 0; i < Bpp; ++i) cost += Cost(out[i] = static_cast<std::uint8_t>(x[i] - (b[i] >> 1)));
  for (std::size_t i = Bpp; i < n; ++i) {
    cost += Cost(out[i] = static_cast<std::uint8_t>(x[i] - ((x[i - Bpp] + b[i]) >> 1)));
  }
  return cost;
}

inline std::uint8_t PaethPredictor(int a, int b, int c) {
  const int pa = b > c ? b - c : c - b;
  const int pb = a > c ? a - c : c - a;
  const int sum = a + b - 2 * c;
  const int pc = sum < 0 ? -sum : sum;
  const int ab = pa <= pb && pa <= pc ? a : b;
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? ab : (pb <= pc ? b : c));
}

template <int Bpp>
std::uint64_t Paeth(const std::uint8_t* x, const std::uint8_t* b, std::size_t n, std::uint8_t* out) {
  std::uint64_t cost = 0;
  // With no left neighbour (a = c = 0) the predictor is b.
  for (std::size_t i = 0; i < Bpp; ++i) cost += Cost(out[i] = static_cast<std::uint8_t>(x[i] - b[i]));
  for (std::size_t i = Bpp; i < n; ++i) {
    cost += Cost(out[i] = static_cast<std::uint8_t>(x[i] - PaethPredictor(x[i - Bpp], b[i], b[i - Bpp])));
  }
  return cost;
}

std::uint64_t None(const std::uint8_t* x, std::size_t n) {
  std::uint64_t cost = 0;
  for (std::size_t i = 0; i < n; ++i) cost += Cost(x[i]);
  return cost;
}

template <int Bpp>
void FilterRow(const std::uint8_t* row, const std::uint8_t* prior, std::size_t n, std::uint8_t* out,
               std::uint8_t* scratch) {
  std::uint8_t* candidates[4] = {scratch, scratch + n, scratch + 2 * n, scratch + 3 * n};
  std::uint64_t costs[5];
  costs[0] = None(row, n);
  costs[1] = Sub<Bpp>(row, n, candidates[0]);
  if (prior != nullptr) {
    costs[2] = Up(row, prior, n, candidates[1]);
    costs[3] = Average<Bpp>(row, prior, n, candidates[2]);
    costs[4] = Paeth<Bpp>(row, prior, n, candidates[3]);
  } else {
    // Against a row of zeros, up is none and Paeth is sub; average halves
    // the left neighbour only, which rarely wins.
    costs[2] = costs[4] = ~std::uint64_t{0};
    costs[3] = ~std::uint64_t{0};
  }
  int best = 0;
  for (int f = 1; f < 5; ++f) {
    if (costs[f] < costs[best]) best = f;
  }
  out[0] = static_cast<std::uint8_t>(best);
  std::memcpy(out + 1, best == 0 ? row : candidates[best - 1], n);
}

}  // namespace

void PngFilterRow(const std::uint8_t* row, const std::uint8_t* prior, std::size_t rowBytes, int bytesPerPixel,
                  std::uint8_t* out, std::uint8_t* scratch) {
  if (bytesPerPixel == 4) {
    FilterRow<4>(row, prior, rowBytes, out, scratch);
  } else {
    FilterRow<3>(row, prior, rowBytes, out, scratch);
  }
}
