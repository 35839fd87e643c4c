// The arithmetic family of ARect: every member applies one edge rule, chosen
// by the kind of its operand, to the four edges in the order left, top,
// right, bottom.
#include "geometry/RawMath.h"
#include "geometry/Rect.h"
#include "system/SysHooks.h"

using namespace geometry_raw;

namespace {

// One rule per operand kind: how an edge is added to, multiplied and divided
// by a value of that kind. Addend() is the raw value a + or - uses, computed
// once per operand.
template <class S>
struct EdgeRule;

// An int factor has no fraction bits, so the product needs no shift back: 1.5 is raw 98304, and
// times 2 it is 196608, which is 3.0.
template <>
struct EdgeRule<int> {
  static AVar Addend(int s) { return AVar::Whole(s); }
  static AVar Mul(AVar e, int s) { return Raw(WrapMul(e.raw, s)); }
  static AVar Div(AVar e, int s) {
    // The report does not end the operation; the division below still supplies the value for a
    // zero divisor.
    if (s == 0) Sys_BreakToDebugger();
    return e / s;
  }
};

// A long is already in 16.16, so 131072L means 2.0, where the int 2 means the same factor. Low32
// matters where long has 64 bits: the upper half is dropped.
template <>
struct EdgeRule<long> {
  static AVar Addend(long s) { return Raw(Low32(s)); }
  static AVar Mul(AVar e, long s) { return AVar_FixedMultiply(e, Raw(Low32(s))); }
  static AVar Div(AVar e, long s) { return AVar_FixedDivide(e, Raw(Low32(s))); }
};

// Scaling the raw value by a plain ratio scales the edge alike: raw 98304 times 0.5 is 49152, so
// 1.5 becomes 0.75. A float holds 24 significant bits, so edges beyond 256 units can lose their
// lowest raw bits here.
template <>
struct EdgeRule<float> {
  static AVar Addend(float s) { return AVar::FromFloat(s); }
  // The raw value itself is the float here, not raw / 65536.
  static AVar Mul(AVar e, float s) { return Raw(RawFromFloat(static_cast<float>(e.raw) * s)); }
  static AVar Div(AVar e, float s) {
    // Tested before dividing because a float division by -0.0 would give an infinity of the
    // opposite sign; this way both zeros give the value chosen by the sign of the edge.
    if (s == 0.0f) return Raw(RawDividedByZero(e.raw));
    return Raw(RawFromFloat(static_cast<float>(e.raw) / s));
  }
};

template <>
struct EdgeRule<AVar> {
  static AVar Addend(AVar s) { return s; }
  static AVar Mul(AVar e, AVar s) { return AVar_FixedMultiply(e, s); }
  static AVar Div(AVar e, AVar s) { return AVar_FixedDivide(e, s); }
};

enum class Op { Add, Sub, Mul, Div };

// The prepared operand of an operation: the raw addend for + and -, the
// operand itself for * and /.
template <Op op, class S>
auto Prepare(S s) {
  // The branches return different types, AVar for sums and S for products and quotients. That
  // works with a deduced return type only because if constexpr discards the branch not taken.
  if constexpr (op == Op::Add || op == Op::Sub) {
    return EdgeRule<S>::Addend(s);
  } else {
    return s;
  }
}

// The operand type is whatever Prepare returns for this op and S. S cannot be deduced from it, so
// callers name S explicitly.
template <Op op, class S>
AVar ApplyEdge(AVar e, decltype(Prepare<op, S>(S{})) operand) {
  if constexpr (op == Op::Add) return e + operand;
  if constexpr (op == Op::Sub) return e - operand;
  if constexpr (op == Op::Mul) return EdgeRule<S>::Mul(e, operand);
  if constexpr (op == Op::Div) return EdgeRule<S>::Div(e, operand);
}

// The operands arrive by value and are prepared before the first edge is written, so they may come
// from the fields of r itself.
template <Op op, class S>
void ApplyFour(ARect& r, S a, S b, S c, S d) {
  const auto pa = Prepare<op>(a);
  const auto pb = Prepare<op>(b);
  const auto pc = Prepare<op>(c);
  const auto pd = Prepare<op>(d);
  r.left = ApplyEdge<op, S>(r.left, pa);
  r.top = ApplyEdge<op, S>(r.top, pb);
  r.right = ApplyEdge<op, S>(r.right, pc);
  r.bottom = ApplyEdge<op, S>(r.bottom, pd);
}

// One prepared h serves both left and right, so a sum shifts them by the same raw amount and keeps
// the width. Products scale both edges about the origin, which moves the rectangle as well as
// resizing it.
template <Op op, class S>
void ApplyTwo(ARect& r, S h, S v) {
  const auto ph = Prepare<op>(h);
  const auto pv = Prepare<op>(v);
  r.left = ApplyEdge<op, S>(r.left, ph);
  r.top = ApplyEdge<op, S>(r.top, pv);
  r.right = ApplyEdge<op, S>(r.right, ph);
  r.bottom = ApplyEdge<op, S>(r.bottom, pv);
}

template <Op op>
void ApplyRect(ARect& r, ARect const& o) {
  // Passing the edges of o by value makes it valid for o to be r, as in r += r.
  ApplyFour<op, AVar>(r, o.left, o.top, o.right, o.bottom);
}

// The compound operators return the rectangle they changed.
template <Op op, class S>
ARect& Compound(ARect& r, S h, S v) {
  ApplyTwo<op, S>(r, h, v);
  return r;
}

template <Op op>
ARect& Compound(ARect& r, ARect const& o) {
  ApplyRect<op>(r, o);
  return r;
}

// The by-value r is the working copy that is changed and returned, which leaves the caller's
// rectangle alone.
template <Op op>
ARect Applied(ARect r, AVar h, AVar v) {
  ApplyTwo<op, AVar>(r, h, v);
  return r;
}

template <Op op>
ARect Applied(ARect r, ARect const& o) {
  ApplyRect<op>(r, o);
  return r;
}

}  // namespace

// The members of one scalar kind T (parameter type P): the compound
// operators and the named two- and four-operand operations.
// T and P are types here, which no parentheses could enclose.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KVL_RECT_SCALAR_MEMBERS(T, P)                                               \
  ARect& ARect::operator+=(P s) { return Compound<Op::Add, T>(*this, s, s); }       \
  ARect& ARect::operator-=(P s) { return Compound<Op::Sub, T>(*this, s, s); }       \
  ARect& ARect::operator*=(P s) { return Compound<Op::Mul, T>(*this, s, s); }       \
  ARect& ARect::operator/=(P s) { return Compound<Op::Div, T>(*this, s, s); }       \
  void ARect::Add(P h, P v) { ApplyTwo<Op::Add, T>(*this, h, v); }                  \
  void ARect::Sub(P h, P v) { ApplyTwo<Op::Sub, T>(*this, h, v); }                  \
  void ARect::Mul(P h, P v) { ApplyTwo<Op::Mul, T>(*this, h, v); }                  \
  void ARect::Div(P h, P v) { ApplyTwo<Op::Div, T>(*this, h, v); }                  \
  void ARect::Add(P a, P b, P c, P d) { ApplyFour<Op::Add, T>(*this, a, b, c, d); } \
  void ARect::Sub(P a, P b, P c, P d) { ApplyFour<Op::Sub, T>(*this, a, b, c, d); } \
  void ARect::Mul(P a, P b, P c, P d) { ApplyFour<Op::Mul, T>(*this, a, b, c, d); } \
  void ARect::Div(P a, P b, P c, P d) { ApplyFour<Op::Div, T>(*this, a, b, c, d); }
// NOLINTEND(bugprone-macro-parentheses)

KVL_RECT_SCALAR_MEMBERS(int, int)
KVL_RECT_SCALAR_MEMBERS(long, long)
KVL_RECT_SCALAR_MEMBERS(float, float)
KVL_RECT_SCALAR_MEMBERS(AVar, AVar const&)

#undef KVL_RECT_SCALAR_MEMBERS

ARect& ARect::operator+=(APoint const& p) { return Compound<Op::Add, AVar>(*this, p.x, p.y); }
ARect& ARect::operator-=(APoint const& p) { return Compound<Op::Sub, AVar>(*this, p.x, p.y); }
ARect& ARect::operator*=(APoint const& p) { return Compound<Op::Mul, AVar>(*this, p.x, p.y); }
ARect& ARect::operator/=(APoint const& p) { return Compound<Op::Div, AVar>(*this, p.x, p.y); }

// Works edge by edge and is no set operation: (1, 2, 3, 4) += (10, 10, 20, 20) gives (11, 12, 23,
// 24).
ARect& ARect::operator+=(ARect const& r) { return Compound<Op::Add>(*this, r); }
ARect& ARect::operator-=(ARect const& r) { return Compound<Op::Sub>(*this, r); }
ARect& ARect::operator*=(ARect const& r) { return Compound<Op::Mul>(*this, r); }
ARect& ARect::operator/=(ARect const& r) { return Compound<Op::Div>(*this, r); }

ARect ARect::operator+(APoint3D const& p) const { return Applied<Op::Add>(*this, p.x, p.y); }
ARect ARect::operator-(APoint3D const& p) const { return Applied<Op::Sub>(*this, p.x, p.y); }
ARect ARect::operator+(APoint const& p) const { return Applied<Op::Add>(*this, p.x, p.y); }
ARect ARect::operator-(APoint const& p) const { return Applied<Op::Sub>(*this, p.x, p.y); }
ARect ARect::operator+(ARect const& r) const { return Applied<Op::Add>(*this, r); }
ARect ARect::operator-(ARect const& r) const { return Applied<Op::Sub>(*this, r); }
ARect ARect::operator+(AVar const& s) const { return Applied<Op::Add>(*this, s, s); }
ARect ARect::operator-(AVar const& s) const { return Applied<Op::Sub>(*this, s, s); }
// Scales about the origin: (2, 2, 4, 6) times (0.5, 2) is (1, 4, 2, 12). A negative factor swaps
// the order of the edges: times (-1, 1) it is (-2, 2, -4, 6), which is inverted.
ARect ARect::operator*(APoint const& p) const { return Applied<Op::Mul>(*this, p.x, p.y); }
ARect ARect::operator*(ARect const& r) const { return Applied<Op::Mul>(*this, r); }
ARect ARect::operator*(AVar const& s) const { return Applied<Op::Mul>(*this, s, s); }
// With a zero x, positive left and right both become the largest value, so the quotient is an
// empty rectangle.
ARect ARect::operator/(APoint const& p) const { return Applied<Op::Div>(*this, p.x, p.y); }
ARect ARect::operator/(ARect const& r) const { return Applied<Op::Div>(*this, r); }
ARect ARect::operator/(AVar const& s) const { return Applied<Op::Div>(*this, s, s); }
