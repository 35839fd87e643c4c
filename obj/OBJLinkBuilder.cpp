#include "obj/OBJLinkBuilder.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>

#include "obj/OBJBlockArray.h"
#include "obj/OBJBlockPreparer.h"
#include "system/SysCpuCount.h"

namespace WavefrontOBJ {

namespace {

// From this many vertices on, helper threads prepare the link blocks
// (OBJBlockPreparer.h): their fresh pages cost more than the linking itself.
constexpr std::uint32_t kManyVertices = std::uint32_t{1} << 18;
constexpr unsigned kMaxLinkHelpers = 6;
constexpr std::size_t kLinkBlocksAhead = 48;
// Faces read ahead of the one being linked: a face takes about a kilobyte,
// so each one is a fresh cache line, often on a fresh page.
constexpr std::uint32_t kFacesAhead = 8;

// Element i of a block array as i / blockSize, i % blockSize, with the
// division done by a multiplication (exact for 32-bit indices).
class BlockIndex {
 public:
  explicit BlockIndex(std::uint32_t blockSize)
      : blockSize_(blockSize), inverse_(blockSize > 1 ? UINT64_MAX / blockSize + 1 : 0) {}

  std::uint32_t BlockOf(std::uint32_t i) const {
    if (inverse_ == 0) return i;
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(inverse_) * i) >> 64);
  }
  std::uint32_t SlotOf(std::uint32_t i, std::uint32_t block) const { return i - block * blockSize_; }

 private:
  std::uint32_t blockSize_;
  std::uint64_t inverse_;
};

// The link array's blocks, appended in order as the linking first reaches
// into them. On a large model helper threads prepare the pages of the blocks
// ahead while the linking works on earlier ones, so the two overlap instead
// of the linking waiting for the whole array. links.count always covers the
// entries of the blocks appended so far (never beyond n), so the array's
// destructor frees every chain built when the linking stops half way.
//
// A small model, or one read through a replaced block allocator, gets the
// whole array at once from OBJLinkArray::reserve.
class LinkBlockFeed {
 public:
  LinkBlockFeed(OBJLinkArray& links, std::uint32_t n) : links_(links), n_(n) {
    blocksNeeded_ = n / links.blockSize + (n % links.blockSize != 0 ? 1 : 0);
    const unsigned cores =
        n < kManyVertices || !OBJBlockAllocatorIsDefault() ? 1 : static_cast<unsigned>(Sys_UsableCpuCount());
    if (cores < 2) {
      ok_ = links.reserve(n);
      appended_ = ok_ ? blocksNeeded_ : 0;
      return;
    }
    preparer_.emplace(std::min(cores - 1, kMaxLinkHelpers));
    kind_ = preparer_->AddKind(sizeof(OBJLinks) * static_cast<std::size_t>(links.blockSize));
    AllowAhead();
  }

  bool ok() const { return ok_; }

  // Appends blocks up to and including block b; false when memory ran out.
  bool Reach(std::uint32_t b) {
    while (ok_ && appended_ <= b) ok_ = AppendNext();
    return ok_;
  }
  // Appends the blocks no corner reached and sets count to n.
  bool Finish() {
    if (blocksNeeded_ != 0 && !Reach(blocksNeeded_ - 1)) return false;
    links_.count = n_;
    return true;
  }
  std::uint32_t appended() const { return appended_; }

 private:
  void AllowAhead() {
    preparer_->Allow(kind_, std::min<std::size_t>(blocksNeeded_ - appended_, kLinkBlocksAhead));
  }

  bool AppendNext() {
    if (appended_ >= blocksNeeded_) return true;
    auto* block = static_cast<OBJLinks*>(preparer_->Take(kind_));
    if (block == nullptr) {
      block = blockarray::AddBlock<OBJLinks>(links_);
      if (block == nullptr) return false;
    } else if (!blockarray::AppendBlock(links_, block)) {
      return false;
    }
    for (std::uint32_t s = 0; s < links_.blockSize; ++s) {
      ::new (static_cast<void*>(block + s)) OBJLinks;
    }
    ++appended_;
    links_.count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{appended_} * links_.blockSize, n_));
    AllowAhead();
    return true;
  }

  OBJLinkArray& links_;
  std::uint32_t n_;
  std::uint32_t blocksNeeded_ = 0;
  std::uint32_t appended_ = 0;
  bool ok_ = true;
  std::optional<OBJBlockPreparer> preparer_;
  std::size_t kind_ = 0;
};

// Adds faces to the entries, filling an entry's own slots first as
// OBJLinks::push_back does. That call walks the whole chain for every face,
// which a vertex shared by n faces pays n squared times over; the last node
// of every chain that grew past its entry is kept here instead (most vertices
// never need one).
class ChainTails {
 public:
  // False when memory runs out; the chain then holds what it held.
  bool Add(OBJLinks& entry, std::uint32_t v, std::uint32_t f) {
    if (entry.count < kOBJLinksPerNode) {
      entry.faces[entry.count++] = f;
      return true;
    }
    try {
      OBJLinks*& tail = tails_[v];
      if (tail == nullptr) {
        tail = &entry;
        while (tail->next != nullptr) tail = tail->next;
      }
      if (tail->count == kOBJLinksPerNode) {
        OBJLinks* node = new (std::nothrow) OBJLinks;
        if (node == nullptr) return false;
        tail->next = node;
        tail = node;
      }
      tail->faces[tail->count++] = f;
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

 private:
  std::unordered_map<std::uint32_t, OBJLinks*> tails_;
};

}  // namespace

bool BuildVertexFaceLinks(const OBJFaceArray& faces, std::uint32_t vertexCount, OBJLinkArray& links) {
  if (links.count != 0 || links.blockSize == 0) return false;
  LinkBlockFeed feed(links, vertexCount);
  if (!feed.ok()) return false;
  const BlockIndex linkAt(links.blockSize);
  ChainTails tails;
  std::uint32_t f = 0;
  for (std::size_t b = 0; f < faces.count; ++b) {
    const OBJFace* block = faces.blocks[b];
    const std::uint32_t inBlock = std::min(faces.blockSize, faces.count - f);
    for (std::uint32_t i = 0; i < inBlock; ++i, ++f) {
      if (i + kFacesAhead < inBlock) __builtin_prefetch(&block[i + kFacesAhead]);
      const OBJFace& face = block[i];
      for (std::uint32_t c = 0; c < face.vertexCount; ++c) {
        const std::uint32_t v = face.vertexIndex[c];
        if (v >= vertexCount) continue;  // no face of a read model points there
        const std::uint32_t linkBlock = linkAt.BlockOf(v);
        if (linkBlock >= feed.appended() && !feed.Reach(linkBlock)) return false;
        if (!tails.Add(links.blocks[linkBlock][linkAt.SlotOf(v, linkBlock)], v, f)) return false;
      }
    }
  }
  return feed.Finish();
}

}  // namespace WavefrontOBJ
