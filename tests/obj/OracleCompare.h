// Comparing two models field by field, for the tests that hold the library's
// reader against the straightforward one.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "obj/OBJModel.h"

namespace oracle {

// Describes the first difference between expected and actual, or returns
// an empty text when every field, list and element is the same (floats
// compared bit for bit, so a NaN equals the same NaN).
class ModelDiff {
 public:
  // Clears the text first, so one object can compare several pairs. Compare returns nothing
  // itself: an empty text afterwards is what says that the models are equal.
  std::string operator()(const WavefrontOBJ::OBJModel& expected, const WavefrontOBJ::OBJModel& actual) {
    out_.str("");
    Compare(expected, actual);
    return out_.str();
  }

 private:
  // A field's name in two parts, joined only when a difference is written:
  // the models compared are large, and most comparisons find none.
  struct Name {
    // Holds views, not copies, so the text must outlive the Name. That holds here because a Name
    // is built as an argument and used only during that call.
    Name(const char* whole) : prefix(whole) {}  // implicit: most names are one text
    Name(std::string_view head, const char* tail) : prefix(head), suffix(tail) {}
    std::string_view prefix;
    const char* suffix = "";
  };

  // Writes only while the text is still empty, so the first difference stays the one reported. The
  // return value tells the caller whether to go on; T needs == and <<.
  template <class T>
  bool Same(Name what, const T& a, const T& b) {
    if (a == b) return true;
    if (out_.tellp() == 0) out_ << what.prefix << what.suffix << ": expected " << a << ", got " << b;
    return false;
  }

  // Compares representations: 0.0 and -0.0 differ, and a NaN equals the same NaN. The values are
  // printed with the stream's usual six digits, so two neighbouring floats can look identical in
  // the message though they differ.
  bool SameBits(Name what, float a, float b) {
    if (std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b)) return true;
    if (out_.tellp() == 0) out_ << what.prefix << what.suffix << ": expected " << a << ", got " << b;
    return false;
  }

  static bool BitsEqual(const WavefrontOBJ::OBJVector& a, const WavefrontOBJ::OBJVector& b) {
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z) &&
           bits(a.w) == bits(b.w);
  }

  // Names are built only for a difference: the models compared are large.
  bool SameVector(const std::string& what, const WavefrontOBJ::OBJVector& a,
                  const WavefrontOBJ::OBJVector& b) {
    // If this quick test fails, at least one of the four calls below fails too; the && chain stops
    // there, so the message names the first differing component.
    if (BitsEqual(a, b)) return true;
    return SameBits({what, ".x"}, a.x, b.x) && SameBits({what, ".y"}, a.y, b.y) &&
           SameBits({what, ".z"}, a.z, b.z) && SameBits({what, ".w"}, a.w, b.w);
  }

  // Compares the storage as well as the length: two arrays with the same elements but different
  // block sizes count as different. Two missing arrays are the same; a single missing one is a
  // difference. A true result also lets callers index both arrays up to a's count.
  template <class Array>
  bool SameLayout(const char* what, const Array* a, const Array* b) {
    if ((a == nullptr) != (b == nullptr)) {
      out_ << what << ": one array is missing";
      return false;
    }
    if (a == nullptr) return true;
    return Same({what, " count"}, a->count, b->count) &&
           Same({what, " blockSize"}, a->blockSize, b->blockSize) &&
           Same({what, " lastBlock"}, a->lastBlock, b->lastBlock) &&
           Same({what, " blocks"}, a->blocks.size(), b->blocks.size());
  }

  bool SameVectors(const char* what, const WavefrontOBJ::OBJVectorArray* a,
                   const WavefrontOBJ::OBJVectorArray* b) {
    // Covers two cases with one return: after a layout difference the text is no longer empty and
    // the result is false; with both arrays missing nothing was written and the result is true.
    if (!SameLayout(what, a, b) || a == nullptr) return out_.tellp() == 0;
    for (std::uint32_t i = 0; i < a->count; ++i) {
      // The element's name is put together only after the bits were found to differ, since
      // building a string for each vector would be the costly part of a comparison that finds
      // nothing.
      if (!BitsEqual((*a)[i], (*b)[i]) &&
          !SameVector(std::string(what) + "[" + std::to_string(i) + "]", (*a)[i], (*b)[i])) {
        return false;
      }
    }
    return true;
  }

  // A yes or no without any text, used as the quick path of SameFace. It looks at the same fields,
  // including index entries past vertexCount, so whenever it says no, SameFace finds a field to
  // name.
  static bool FacesEqual(const WavefrontOBJ::OBJFace& a, const WavefrontOBJ::OBJFace& b) {
    return a.vertexCount == b.vertexCount &&
           std::memcmp(a.vertexIndex, b.vertexIndex, sizeof a.vertexIndex) == 0 &&
           std::memcmp(a.textureIndex, b.textureIndex, sizeof a.textureIndex) == 0 &&
           std::memcmp(a.normalIndex, b.normalIndex, sizeof a.normalIndex) == 0 &&
           a.hasTexture == b.hasTexture && a.hasNormal == b.hasNormal &&
           a.smoothingGroup == b.smoothingGroup && a.materialIndex == b.materialIndex &&
           BitsEqual(a.normal, b.normal) && BitsEqual(a.center, b.center);
  }

  bool SameFace(std::uint32_t i, const WavefrontOBJ::OBJFace& a, const WavefrontOBJ::OBJFace& b) {
    if (FacesEqual(a, b)) return true;
    const std::string at = "face " + std::to_string(i);
    if (!Same({at, " vertexCount"}, a.vertexCount, b.vertexCount)) return false;
    // The whole index arrays: entries past vertexCount are zero in both.
    for (std::uint32_t c = 0; c < WavefrontOBJ::kOBJMaxFaceVertices; ++c) {
      const std::string corner = at + " corner " + std::to_string(c);
      if (!Same({corner, " vertexIndex"}, a.vertexIndex[c], b.vertexIndex[c]) ||
          !Same({corner, " textureIndex"}, a.textureIndex[c], b.textureIndex[c]) ||
          !Same({corner, " normalIndex"}, a.normalIndex[c], b.normalIndex[c])) {
        return false;
      }
    }
    return Same({at, " hasTexture"}, a.hasTexture, b.hasTexture) &&
           Same({at, " hasNormal"}, a.hasNormal, b.hasNormal) &&
           Same({at, " smoothingGroup"}, a.smoothingGroup, b.smoothingGroup) &&
           Same({at, " materialIndex"}, a.materialIndex, b.materialIndex) &&
           SameVector(at + " normal", a.normal, b.normal) && SameVector(at + " center", a.center, b.center);
  }

  // The slot after the last face is where a face is built; one that was
  // given up must leave it as the block came: zero.
  bool FreeSlotIsClear(const WavefrontOBJ::OBJFaceArray& faces) {
    // With a full last block, or no faces at all, there is no free slot to look at. With 16 faces
    // to a block, 18 faces leave slot 18 % 16 = 2 of the last block to check, while 16 faces leave
    // none. The test for a block size of zero comes first because the remainder would divide by
    // it.
    if (faces.blockSize == 0 || faces.count % faces.blockSize == 0) return true;
    const WavefrontOBJ::OBJFace& slot = faces.blocks.back()[faces.count % faces.blockSize];
    bool clear = slot.vertexCount == 0 && !slot.hasTexture && !slot.hasNormal && slot.smoothingGroup == 0 &&
                 slot.materialIndex == 0;
    for (std::uint32_t c = 0; c < WavefrontOBJ::kOBJMaxFaceVertices; ++c) {
      clear = clear && slot.vertexIndex[c] == 0 && slot.textureIndex[c] == 0 && slot.normalIndex[c] == 0;
    }
    if (!clear) out_ << "the free face slot " << faces.count << " holds a given-up face";
    return clear;
  }

  bool SameMaterial(std::size_t i, const WavefrontOBJ::OBJMaterial& a, const WavefrontOBJ::OBJMaterial& b) {
    const std::string at = "material " + std::to_string(i);
    bool same = Same({at, " name"}, a.name, b.name);
    // same is part of the loop condition, so the comparison ends at the first differing colour
    // component, and the return below then skips the remaining fields.
    for (int k = 0; k < 3 && same; ++k) {
      same = Same({at, " Kd"}, a.Kd[k], b.Kd[k]) && Same({at, " Ka"}, a.Ka[k], b.Ka[k]) &&
             Same({at, " Ks"}, a.Ks[k], b.Ks[k]);
    }
    return same && Same({at, " Ns"}, a.Ns, b.Ns) && Same({at, " d"}, a.d, b.d) &&
           Same({at, " Ni"}, a.Ni, b.Ni) && Same({at, " illum"}, a.illum, b.illum) &&
           Same({at, " mapKd"}, a.mapKd, b.mapKd) && Same({at, " mapKs"}, a.mapKs, b.mapKs) &&
           Same({at, " mapKa"}, a.mapKa, b.mapKa) && Same({at, " mapBump"}, a.mapBump, b.mapBump) &&
           Same({at, " mapD"}, a.mapD, b.mapD);
  }

  // The list named kind + key.
  bool SameList(const char* kind, std::string_view key, const WavefrontOBJ::OBJElementList& a,
                const WavefrontOBJ::OBJElementList& b) {
    // Whole lists are compared first, and the name is built only if they differ. The sizes come
    // next, so that the loop can index both lists with a's size.
    if (a.faces == b.faces) return true;
    const std::string what = kind + std::string(key);
    if (!Same({what, " size"}, a.faces.size(), b.faces.size())) return false;
    for (std::size_t i = 0; i < a.faces.size(); ++i) {
      if (a.faces[i] != b.faces[i]) {
        // The elements are known to differ here, so Same writes the message and returns false. The
        // temporary string lives until the end of the full expression, which is long enough for
        // the view that Name takes of it.
        return Same((what + "[" + std::to_string(i) + "]").c_str(), a.faces[i], b.faces[i]);
      }
    }
    return true;
  }

  // Stops at the first difference, which is by then in out_. Each container has its size compared
  // before its elements, because the loops run over a's length and index b with it.
  void Compare(const WavefrontOBJ::OBJModel& a, const WavefrontOBJ::OBJModel& b) {
    if (!Same("message", a.message, b.message)) return;
    if (!SameVectors("vertices", a.vertices, b.vertices) || !SameVectors("normals", a.normals, b.normals) ||
        !SameVectors("textureCoords", a.textureCoords, b.textureCoords)) {
      return;
    }
    if (!SameLayout("faces", a.faces, b.faces)) return;
    // SameLayout also passes when both models lack a face array, so the pointer still has to be
    // tested; if a has one, b has one too.
    if (a.faces != nullptr) {
      for (std::uint32_t i = 0; i < a.faces->count; ++i) {
        if (!SameFace(i, (*a.faces)[i], (*b.faces)[i])) return;
      }
      // Only the actual model is checked, and only after the faces themselves matched, so a
      // leftover beyond the last face is reported when the rest of the array is right.
      if (!FreeSlotIsClear(*b.faces)) return;
    }
    if (!Same("materials", a.materials.size(), b.materials.size())) return;
    for (std::size_t i = 0; i < a.materials.size(); ++i) {
      if (!SameMaterial(i, a.materials[i], b.materials[i])) return;
    }
    if (!Same("materialFaces", a.materialFaces.size(), b.materialFaces.size())) return;
    for (std::size_t i = 0; i < a.materialFaces.size(); ++i) {
      if (!SameList("materialFaces ", std::to_string(i), a.materialFaces[i], b.materialFaces[i])) {
        return;
      }
    }
    if (!Same("groupNames", a.groupNames.size(), b.groupNames.size())) return;
    // Compared position by position: the same names in another order are a difference.
    for (std::size_t i = 0; i < a.groupNames.size(); ++i) {
      if (!Same("group name", a.groupNames[i], b.groupNames[i])) return;
    }
    if (!Same("groups", a.groups.size(), b.groups.size())) return;
    // Both maps are walked in step. The equal sizes checked above keep ib from running past its
    // end, and the keys are compared before the lists, so unlike groups are never compared as if
    // they were one.
    for (auto ia = a.groups.begin(), ib = b.groups.begin(); ia != a.groups.end(); ++ia, ++ib) {
      if (!Same("group key", ia->first, ib->first) ||
          !SameList("group ", ia->first, ia->second, ib->second)) {
        return;
      }
    }
    if (!Same("smoothingGroupCount", a.smoothingGroupCount, b.smoothingGroupCount)) return;
    // Runs over the whole table and not just the first smoothingGroupCount entries, so a stale
    // value past the count is found as well.
    for (std::uint32_t i = 0; i < WavefrontOBJ::kOBJMaxSmoothingGroups; ++i) {
      if (!Same("smoothingGroups entry", a.smoothingGroups[i], b.smoothingGroups[i])) return;
    }
    // Only whether the links exist is compared, not what they hold. As the last step it needs no
    // return: Same has already written any difference.
    Same("vertexFaceLinks present", a.vertexFaceLinks != nullptr, b.vertexFaceLinks != nullptr);
  }

  // The only state of a comparison. Its being empty means that no difference has been found so
  // far, which the Same functions test through tellp.
  std::ostringstream out_;
};

}  // namespace oracle
