/*
 * Does the fixed-point arithmetic on 32-bit raw values and keeps the number module's counters.
 * Sums, differences and snapped values go through unsigned helpers so that overflow wraps, while
 * results computed in float pass through RawFromFloat, which saturates. The operators are thin
 * layers over these helpers and the free functions. AVar_Initialize and AVar_Destroy are meant to
 * be called in pairs, the first one first.
 */
#include "geometry/Var.h"

#include <cmath>
#include <utility>

#include "system/SysHooks.h"

std::int32_t _AVar_Initialization_counter = 0;
std::int32_t gAVarTrackCount = 0;
std::int32_t gFVarTrackCount = 0;

namespace {

std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
  // Signed overflow is undefined in C++ while unsigned arithmetic wraps, hence the casts:
  // INT32_MAX plus 1 gives INT32_MIN.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int32_t WrapShiftLeft16(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) << 16));
}

// A float that stands for a raw value, truncated toward zero. Values beyond
// the 32-bit range (infinities included) saturate; NaN has no value and gives 0.
std::int32_t RawFromFloat(float f) {
  // NaN must be caught first: it fails both range tests below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(f)) return 0;
  // The limit is 2^31 because a float cannot hold INT32_MAX exactly. The lower limit is exact, so
  // -2^31 itself passes on to the cast.
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f < -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(f);
}

std::int32_t TrackOne(std::int32_t& count) {
  // A count of 10000 is followed by 0.
  count = count + 1 >= 10001 ? 0 : count + 1;
  return count;
}

}  // namespace

AVar AVar::FromFloat(float f) { return FromRaw(RawFromFloat(f * 65536.0f)); }

AVar AVar::operator+(int n) const { return FromRaw(WrapAdd(raw, Whole(n).raw)); }
AVar AVar::operator-(int n) const { return FromRaw(WrapSub(raw, Whole(n).raw)); }

AVar AVar::operator/(int n) const {
  if (n == 0) return FromRaw(raw > 0 ? INT32_MAX : raw < 0 ? INT32_MIN : 0);
  // The one quotient outside the range wraps, as the other integer operations do.
  if (n == -1) return FromRaw(WrapSub(0, raw));
  return FromRaw(raw / n);
}

AVar AVar::operator/(AVar const& d) const { return AVar_FixedDivide(*this, d); }
AVar AVar::operator+(AVar const& o) const { return FromRaw(WrapAdd(raw, o.raw)); }
AVar AVar::operator-(AVar const& o) const { return FromRaw(WrapSub(raw, o.raw)); }
AVar AVar::operator-() const { return FromRaw(WrapSub(0, raw)); }

void AVar::SnapShrink(int s) {
  const std::int64_t step = std::int64_t{1} << (s & 31);
  const std::int64_t whole = IntegerPart();
  // Floor to a multiple of step, also for negative values.
  const std::int64_t snapped = whole - (((whole % step) + step) % step);
  raw = WrapShiftLeft16(snapped);
}

void AVar::SnapGrow(int s) {
  const std::int64_t step = std::int64_t{1} << (s & 31);
  const std::int64_t whole = IntegerPart();
  const std::int64_t below = whole - (((whole % step) + step) % step);
  // A multiple of step stays put. With step 8, 13 goes to 16 and -3 to 0; the fraction is dropped
  // beforehand, so 8.5 gives 8.
  raw = WrapShiftLeft16(below == whole ? whole : below + step);
}

AVar AVar_FixedMultiply(AVar a, AVar b) {
  // The product needs 64 bits before the shift. 1.5 times 2 is 98304 * 131072, and shifting by 16
  // leaves 196608, which is 3.
  const std::int64_t product = static_cast<std::int64_t>(a.raw) * b.raw;
  return AVar::FromRaw(static_cast<std::int32_t>(static_cast<std::uint64_t>(product >> 16)));
}

AVar AVar_FixedDivide(AVar a, AVar b) {
  if (b.raw == 0) return AVar::FromRaw(a.raw > 0 ? INT32_MAX : a.raw < 0 ? INT32_MIN : 0);
  // Converting to float before scaling keeps the numerator from overflowing 32 bits. 1 / 3 gives
  // 21845.33, stored as 21845.
  const float quotient = static_cast<float>(a.raw) * 65536.0f / static_cast<float>(b.raw);
  return AVar::FromRaw(RawFromFloat(quotient));
}

void AVar_EndianSwapBuffer(void* buf, int bytes) {
  auto* p = static_cast<unsigned char*>(buf);
  // A tail of one to three bytes is left as it is. Swapping twice restores the buffer.
  for (int i = 0; i + 4 <= bytes; i += 4) {
    std::swap(p[i], p[i + 3]);
    std::swap(p[i + 1], p[i + 2]);
  }
}

int AVar_Initialize() {
  ++_AVar_Initialization_counter;
  return 0;
}

void AVar_Destroy() {
  if (_AVar_Initialization_counter <= 0) Sys_BreakToDebugger();
  --_AVar_Initialization_counter;
}

std::int32_t AVar_TrackImmidiateMath() { return TrackOne(gAVarTrackCount); }
std::int32_t FVar_TrackImmidiateMath() { return TrackOne(gFVarTrackCount); }

void AVar_ResetTracking() {
  gAVarTrackCount = 0;
  gFVarTrackCount = 0;
}
