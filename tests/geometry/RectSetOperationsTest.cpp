#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "geometry/Rect.h"

namespace {

ARect Whole(int l, int t, int r, int b) {
  ARect rect;
  return rect.Set(l, t, r, b);
}

APoint3D Point3(int x, int y, int z) { return {AVar::Whole(x), AVar::Whole(y), AVar::Whole(z)}; }

void ExpectRect(ARect const& actual, ARect const& expected) {
  EXPECT_EQ(actual.left.raw, expected.left.raw);
  EXPECT_EQ(actual.top.raw, expected.top.raw);
  EXPECT_EQ(actual.right.raw, expected.right.raw);
  EXPECT_EQ(actual.bottom.raw, expected.bottom.raw);
}

// Small whole-unit rectangles on a grid, so that shared edges and overlaps are common.
struct RandomRects {
  std::mt19937 engine;
  explicit RandomRects(std::uint32_t seed) : engine(seed) {}
  int Coordinate(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); }
  ARect NonEmpty(int extent) {
    const int l = Coordinate(-extent, extent);
    const int t = Coordinate(-extent, extent);
    return Whole(l, t, l + Coordinate(1, extent), t + Coordinate(1, extent));
  }
};

// Cell-by-cell coverage count of the unit cells of [x0, x1) x [y0, y1).
std::vector<int> Coverage(std::vector<ARect> const& rects, int x0, int y0, int x1, int y1) {
  std::vector<int> count(static_cast<size_t>((x1 - x0) * (y1 - y0)), 0);
  for (ARect const& r : rects) {
    for (int y = r.top.IntegerPart(); y < r.bottom.IntegerPart(); ++y) {
      for (int x = r.left.IntegerPart(); x < r.right.IntegerPart(); ++x) {
        ++count[static_cast<size_t>(y - y0) * static_cast<size_t>(x1 - x0) + static_cast<size_t>(x - x0)];
      }
    }
  }
  return count;
}

TEST(ARectBounds, PointsUnionIsTheBoundingBoxOfThePoints) {
  const APoint points[] = {APoint(3, 4), APoint(-1, 9), APoint(7, -2), APoint(0, 0)};
  ARect r = Whole(100, 100, 100, 100);
  r.PointsUnion(points, 4);
  ExpectRect(r, Whole(-1, -2, 7, 9));
  r.PointsUnion(points, 1);
  ExpectRect(r, Whole(3, 4, 3, 4));

  const APoint3D p3[] = {Point3(3, 4, 50), Point3(-1, 9, -50), Point3(7, -2, 0), Point3(0, 0, 0)};
  r.PointsUnion(p3, 3);
  ExpectRect(r, Whole(-1, -2, 7, 9));
  r.PointsUnion(&p3[0], &p3[1], &p3[2], &p3[3]);
  ExpectRect(r, Whole(-1, -2, 7, 9));

  // Zero points (or a negative count) leave the rectangle as it was.
  r = Whole(1, 2, 3, 4);
  r.PointsUnion(points, 0);
  r.PointsUnion(p3, -5);
  r.PointsUnion(static_cast<APoint const*>(nullptr), 0);
  ExpectRect(r, Whole(1, 2, 3, 4));
}

TEST(ARectBounds, ClippedPointsUnion) {
  const ARect clip = Whole(0, 0, 10, 10);
  const APoint3D a = Point3(-5, 2, 0), b = Point3(4, 20, 0), c = Point3(6, 5, 0), d = Point3(1, 1, 0);
  ARect r;
  EXPECT_TRUE(r.PointsUnion(&a, &b, &c, &d, &clip));
  ExpectRect(r, Whole(0, 1, 6, 10));
  EXPECT_TRUE(r.PointsUnion_DEBUG(&a, &b, &c, &d, &clip));
  ExpectRect(r, Whole(0, 1, 6, 10));
  // The three-point form repeats its first point.
  EXPECT_TRUE(r.PointsUnion(&a, &c, &d, &clip));
  ExpectRect(r, Whole(0, 1, 6, 5));

  // An early false leaves the fields not yet reached as they were.
  const APoint3D farRight = Point3(12, 3, 0), farther = Point3(15, 4, 0);
  r = Whole(91, 92, 93, 94);
  EXPECT_FALSE(r.PointsUnion_DEBUG(&farRight, &farther, &farther, &farther, &clip));
  ExpectRect(r, Whole(12, 92, 93, 94));
  const APoint3D below = Point3(2, 11, 0), lower = Point3(3, 12, 0);
  r = Whole(91, 92, 93, 94);
  EXPECT_FALSE(r.PointsUnion(&below, &lower, &lower, &clip));
  ExpectRect(r, Whole(2, 11, 3, 94));
  // Touching the clip only along an edge is empty.
  const APoint3D onEdge = Point3(10, 3, 0), beyond = Point3(14, 6, 0);
  EXPECT_FALSE(r.PointsUnion(&onEdge, &beyond, &beyond, &clip));
}

TEST(ARectSetOperations, UnionWithPointsAndRectangles) {
  ARect r = Whole(0, 0, 0, 0);
  r.Union(APoint(5, 7));
  ExpectRect(r, Whole(5, 7, 5, 7));
  r = Whole(0, 0, 0, 1);
  r.Union(APoint(5, 7));
  ExpectRect(r, Whole(0, 0, 5, 7));
  r.Union(AVar::Whole(-2), AVar::Whole(3));
  ExpectRect(r, Whole(-2, 0, 5, 7));
  r.Union(Point3(1, -4, 9));
  ExpectRect(r, Whole(-2, -4, 5, 7));

  r = Whole(0, 0, 4, 4);
  r.Union(Whole(10, 10, 10, 20));  // empty: no change
  ExpectRect(r, Whole(0, 0, 4, 4));
  r.Union(Whole(2, -3, 9, 1));
  ExpectRect(r, Whole(0, -3, 9, 4));
  r = Whole(5, 5, 5, 5);
  r.Union(Whole(1, 2, 3, 4));  // this empty: becomes the other
  ExpectRect(r, Whole(1, 2, 3, 4));
}

TEST(ARectSetOperations, IntersectionCollapsesOntoTheOtherRectangle) {
  ARect r = Whole(0, 0, 10, 10);
  r &= Whole(20, 20, 30, 30);
  ExpectRect(r, Whole(20, 20, 20, 20));
  r = Whole(0, 0, 10, 10);
  r &= Whole(5, -5, 15, 5);
  ExpectRect(r, Whole(5, 0, 10, 5));
  r = Whole(0, 0, 10, 10);
  r &= Whole(2, 20, 4, 30);
  ExpectRect(r, Whole(2, 20, 4, 20));
  r = Whole(-5, -5, 10, 10);
  r &= APoint(4, 20);
  ExpectRect(r, Whole(0, 0, 4, 10));
  r = Whole(8, 8, 10, 10);
  r &= APoint(4, 4);  // no emptiness repair
  ExpectRect(r, Whole(8, 8, 4, 4));
}

TEST(ARectSetOperations, JoinExamples) {
  const struct {
    ARect a, b;
    bool joined;
    ARect result;
  } cases[] = {
      {Whole(0, 0, 10, 10), Whole(10, 0, 20, 10), true, Whole(0, 0, 20, 10)},
      {Whole(10, 0, 20, 10), Whole(0, 0, 10, 10), true, Whole(0, 0, 20, 10)},
      {Whole(0, 0, 10, 10), Whole(0, 10, 10, 15), true, Whole(0, 0, 10, 15)},
      {Whole(0, 10, 10, 15), Whole(0, 0, 10, 10), true, Whole(0, 0, 10, 15)},
      {Whole(0, 0, 10, 10), Whole(10, 1, 20, 10), false, Whole(0, 0, 10, 10)},
      {Whole(0, 0, 10, 10), Whole(11, 0, 20, 10), false, Whole(0, 0, 10, 10)},
      {Whole(0, 0, 10, 10), Whole(0, 11, 10, 20), false, Whole(0, 0, 10, 10)},
  };
  for (const auto& c : cases) {
    ARect r = c.a;
    EXPECT_EQ(r.Join(c.b), c.joined);
    ExpectRect(r, c.result);
  }
}

// Join merges exactly when the union of the two is itself a rectangle made of
// the two side by side, sharing one whole edge.
TEST(ARectSetOperations, JoinMergesExactlyRectanglesSharingAWholeEdge) {
  RandomRects random(2024);
  int merged = 0;
  for (int i = 0; i < 4000; ++i) {
    const ARect a = random.NonEmpty(4);
    const ARect b = random.NonEmpty(4);
    const bool sideBySide =
        a.top == b.top && a.bottom == b.bottom && (a.left == b.right || a.right == b.left);
    const bool stacked = a.left == b.left && a.right == b.right && (a.top == b.bottom || a.bottom == b.top);
    ARect r = a;
    const bool joined = r.Join(b);
    ASSERT_EQ(joined, sideBySide || stacked) << i;
    if (joined) {
      ++merged;
      ARect hull = a;
      hull.Union(b);
      ASSERT_EQ(r, hull) << i;
      ASSERT_EQ(r.Area(), a.Area() + b.Area()) << i;
    } else {
      ASSERT_EQ(r, a) << i;
    }
  }
  EXPECT_GT(merged, 20);  // the grid is small enough that merges really occur
}

TEST(ARectSetOperations, RemoveRectExamples) {
  ARect out[4];
  ASSERT_EQ(ARect().RemoveRect(Whole(3, 3, 6, 6), Whole(0, 0, 10, 10), out), 4);
  ExpectRect(out[0], Whole(0, 6, 10, 10));
  ExpectRect(out[1], Whole(0, 0, 10, 3));
  ExpectRect(out[2], Whole(6, 3, 10, 6));
  ExpectRect(out[3], Whole(0, 3, 3, 6));
  EXPECT_EQ(ARect().RemoveRect(Whole(-1, -1, 11, 11), Whole(0, 0, 10, 10), out), 0);
  ASSERT_EQ(ARect().RemoveRect(Whole(10, 0, 20, 10), Whole(0, 0, 10, 10), out), 1);
  ExpectRect(out[0], Whole(0, 0, 10, 10));
  // out may be where src or cut lives.
  out[0] = Whole(0, 0, 10, 10);
  ASSERT_EQ(ARect().RemoveRect(Whole(0, 5, 10, 20), out[0], out), 1);
  ExpectRect(out[0], Whole(0, 0, 10, 5));
}

// The pieces and the part inside cut tile src: every cell of src is covered
// exactly once, nothing outside src is covered, and no piece meets cut.
TEST(ARectSetOperations, RemoveRectPiecesTileTheSourceProperty) {
  RandomRects random(77);
  for (int i = 0; i < 4000; ++i) {
    const ARect src = random.NonEmpty(6);
    const ARect cut = random.NonEmpty(6);
    ARect out[4];
    const int n = ARect().RemoveRect(cut, src, out);
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 4);
    std::vector<ARect> tiles(out, out + n);
    ARect inside = src;
    inside &= cut;
    tiles.push_back(inside);
    const std::vector<int> count = Coverage(tiles, -6, -6, 13, 13);
    const std::vector<int> target = Coverage({src}, -6, -6, 13, 13);
    ASSERT_EQ(count, target) << i;
    for (int k = 0; k < n; ++k) {
      ASSERT_FALSE(out[k].IsEmpty()) << i;
      ARect overlap = out[k];
      overlap &= cut;
      ASSERT_TRUE(overlap.IsEmpty()) << i << " piece " << k;
    }
  }
}

TEST(ClipRects, ClipsBothRectanglesTogether) {
  ARect a = Whole(0, 0, 10, 10);
  ARect b = Whole(100, 100, 110, 110);
  ClipRects(a, Whole(2, 3, 20, 20), b, Whole(0, 0, 108, 200));
  ExpectRect(a, Whole(2, 3, 8, 10));
  ExpectRect(b, Whole(102, 103, 108, 110));
  // Clipped away entirely: both end with no width, and no inverted edge.
  a = Whole(0, 0, 10, 10);
  b = Whole(0, 0, 10, 10);
  ClipRects(a, Whole(20, 0, 30, 10), b, Whole(0, 0, 10, 10));
  EXPECT_EQ(a.left, a.right);
  EXPECT_EQ(b.left, b.right);
  EXPECT_EQ(a.Height(), 10);
  // Mismatched sizes are left as they are (only inversions are repaired).
  a = Whole(0, 0, 10, 10);
  b = Whole(0, 0, 5, 5);
  ClipRects(a, Whole(2, 2, 4, 4), b, Whole(2, 2, 4, 4));
  ExpectRect(a, Whole(0, 0, 10, 10));
  ExpectRect(b, Whole(0, 0, 5, 5));
}

// After ClipRects the two rectangles still correspond: the same size, the
// same offset between them as before, each inside its clip (or collapsed).
TEST(ClipRects, KeepsTheRectanglesCorrespondingProperty) {
  RandomRects random(9);
  for (int i = 0; i < 4000; ++i) {
    ARect a = random.NonEmpty(20);
    ARect b = a;
    b += APoint(random.Coordinate(-20, 20), random.Coordinate(-20, 20));
    const ARect aClip = random.NonEmpty(20);
    const ARect bClip = random.NonEmpty(20);
    const APoint offset(b.left - a.left, b.top - a.top);
    ClipRects(a, aClip, b, bClip);
    ASSERT_EQ(a.Size(), b.Size()) << i;
    ASSERT_FALSE(a.IsInverted()) << i;
    if (a.IsEmpty()) continue;
    ASSERT_EQ(APoint(b.left - a.left, b.top - a.top), offset) << i;
    ASSERT_TRUE(a.left >= aClip.left && a.right <= aClip.right && a.top >= aClip.top &&
                a.bottom <= aClip.bottom)
        << i;
    ASSERT_TRUE(b.left >= bClip.left && b.right <= bClip.right && b.top >= bClip.top &&
                b.bottom <= bClip.bottom)
        << i;
  }
}

}  // namespace
