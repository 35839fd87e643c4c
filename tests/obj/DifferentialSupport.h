// Shared by the differential tests of the writer and the lean functions:
// the seeded generator, numbers of every magnitude, and a scratch folder.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>

#include "support/TestFiles.h"

namespace difftest {

// Rounds of random cases: a few by default, more with KVL_DIFF_ROUNDS=N.
inline int Rounds(int byDefault) {
  const char* env = std::getenv("KVL_DIFF_ROUNDS");
  const int n = env == nullptr ? 0 : std::atoi(env);
  return n > 0 ? n : byDefault;
}

// The seed is fixed so that a failure repeats; KVL_DIFF_SEED picks another.
inline std::uint64_t Seed() {
  const char* env = std::getenv("KVL_DIFF_SEED");
  return env == nullptr ? 20240611u : std::strtoull(env, nullptr, 10);
}

using Random = std::mt19937_64;

inline std::uint64_t Below(Random& r, std::uint64_t n) { return n == 0 ? 0 : r() % n; }
inline bool OneIn(Random& r, std::uint64_t n) { return Below(r, n) == 0; }

inline float FromBits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// A float drawn to hit the interesting places of the text forms: any bit
// pattern (denormals, inf, nan included), signed zeros, exact powers of two
// (which give halfway cases at six digits), values next to the powers of ten
// where the form or the digit count changes, and plain mesh-sized values.
inline float AnyFloat(Random& r) {
  switch (Below(r, 8)) {
    case 0:
      return FromBits(static_cast<std::uint32_t>(r()));
    case 1: {
      static const float kSpecial[] = {0.0f,
                                       -0.0f,
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN(),
                                       -std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::denorm_min(),
                                       std::numeric_limits<float>::max(),
                                       -std::numeric_limits<float>::min()};
      return kSpecial[Below(r, std::size(kSpecial))];
    }
    case 2:
      return std::ldexp(OneIn(r, 2) ? 1.0f : -1.0f, static_cast<int>(Below(r, 80)) - 40);
    case 3: {
      // Neighbours of 10^k, a few steps either way.
      const int k = static_cast<int>(Below(r, 17)) - 8;
      float f = static_cast<float>(std::pow(10.0, k));
      std::uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      bits += static_cast<std::uint32_t>(static_cast<int>(Below(r, 41)) - 20);
      f = FromBits(bits);
      return OneIn(r, 2) ? -f : f;
    }
    case 4: {
      // Values just under the rounding points 9.999995 * 10^k.
      const int k = static_cast<int>(Below(r, 17)) - 8;
      const float f = static_cast<float>(9.999995 * std::pow(10.0, k));
      std::uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      return FromBits(bits + static_cast<std::uint32_t>(static_cast<int>(Below(r, 9)) - 4));
    }
    case 5:
      return static_cast<float>(static_cast<double>(r() % 2000001) / 1000000.0 - 1.0);
    case 6:
      return static_cast<float>(std::ldexp(static_cast<double>(r() >> 11) / 9007199254740992.0,
                                           static_cast<int>(Below(r, 60)) - 30));
    default:
      return static_cast<float>(static_cast<std::int64_t>(Below(r, 20000001)) - 10000000);
  }
}

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::set<std::string> Entries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

}  // namespace difftest
