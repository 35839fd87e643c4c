// AVar, the 16.16 fixed-point scalar of the geometry and bitmap code: raw is
// the value times 65536 (16 integer bits with the sign, 16 fraction bits),
// range -32768 .. 32767.99998, step 1/65536.
//
// Integer arithmetic on raw values wraps at 32 bits. Conversions from float
// (and the float quotient of the fixed divide) saturate at the ends of the
// 32-bit range, and NaN becomes 0, since such values have no 16.16 form.
#pragma once

#include <compare>
#include <cstdint>

#include "system/Export.h"

struct KVL_EXPORT AVar {
  std::int32_t raw;

  // Left uninitialised, as for every geometry record; users set it first.
  AVar() = default;

  static constexpr AVar FromRaw(std::int32_t r) {
    AVar v;
    v.raw = r;
    return v;
  }
  // n whole units (n shifted left by 16; integers outside -32768 .. 32767 lose their top bits).
  static constexpr AVar Whole(std::int32_t n) {
    return FromRaw(static_cast<std::int32_t>(static_cast<std::uint32_t>(n) << 16));
  }
  // f times 65536 in single precision, truncated toward zero.
  static AVar FromFloat(float f);

  // raw times 1/65536 in single precision.
  float ToFloat() const { return static_cast<float>(raw) * (1.0f / 65536.0f); }
  // raw shifted right by 16 with the sign: rounds toward minus infinity.
  constexpr std::int32_t IntegerPart() const { return raw >> 16; }

  AVar operator+(int n) const;
  AVar operator-(int n) const;
  // The value divided by the plain integer n, truncated toward zero. A zero n
  // gives the largest value of raw's sign (0 for 0).
  AVar operator/(int n) const;
  // The fixed divide (see AVar_FixedDivide).
  AVar operator/(AVar const& d) const;

  // Raw sums and differences, wrapping at 32 bits.
  AVar operator+(AVar const& o) const;
  AVar operator-(AVar const& o) const;
  AVar operator-() const;

  friend constexpr bool operator==(AVar a, AVar b) { return a.raw == b.raw; }
  friend constexpr auto operator<=>(AVar a, AVar b) { return a.raw <=> b.raw; }

  // raw becomes its integer part rounded down (Shrink) or up (Grow) to a
  // multiple of 2^s, with no fraction; s uses its low 5 bits.
  void SnapShrink(int s);
  void SnapGrow(int s);
};

// The signed 64-bit product of the raws shifted right by 16, low 32 bits kept.
KVL_EXPORT AVar AVar_FixedMultiply(AVar a, AVar b);
// raw_a * 65536 / raw_b in single precision, truncated toward zero (24
// significant bits, so large quotients lose their low bits). A zero divisor
// or a quotient beyond the 32-bit range saturates; 0 / 0 gives 0.
KVL_EXPORT AVar AVar_FixedDivide(AVar a, AVar b);

// Reverses the bytes of each whole 32-bit word in the first `bytes` bytes.
KVL_EXPORT void AVar_EndianSwapBuffer(void* buf, int bytes);

// Counters of the number module, 0 at load.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the host links to
KVL_EXPORT extern std::int32_t _AVar_Initialization_counter;
KVL_EXPORT extern std::int32_t gAVarTrackCount;
KVL_EXPORT extern std::int32_t gFVarTrackCount;

// Adds 1 to _AVar_Initialization_counter; returns 0.
KVL_EXPORT int AVar_Initialize();
// Reports a destroy without initialise, then subtracts 1.
KVL_EXPORT void AVar_Destroy();
// Count one immediate operation; the counts run 0 .. 10000 and then restart
// at 0. Return the new count.
KVL_EXPORT std::int32_t AVar_TrackImmidiateMath();
KVL_EXPORT std::int32_t FVar_TrackImmidiateMath();
// Both counts back to 0.
KVL_EXPORT void AVar_ResetTracking();
