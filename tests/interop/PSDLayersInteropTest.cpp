// Layered PSD files we write, opened by psd-tools, ImageMagick and GIMP: the
// layer count, the names each reader reports, the blend modes, and every
// layer's pixels and the merged image exactly as we wrote them.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GimpReader.h"
#include "Readers.h"
#include "bitmap/BitMap.h"
#include "bitmap/Pixel32.h"
#include "bitmap/psd/PSDFile.h"
#include "support/OwnedMap.h"
#include "support/TestFiles.h"

namespace {

using interop::FromHex;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kShadingName = "KShading (do not edit this layer)";
constexpr const char* kMaskedName = "Kalvor Masked Layer";
constexpr long kThreshold = 120;

struct OwnedMap : kvltest::OwnedMap {
  OwnedMap(int width, int height, int seed)
      : kvltest::OwnedMap(width, height, [seed](int i) {
          return (std::uint32_t(i * 53 + seed * 7) & 0xFF) << 24 |
                 (std::uint32_t(i * 3 + seed * 40 + 1) & 0xFF) << 16 |
                 (std::uint32_t(i * 5 + seed * 11 + 2) & 0xFF) << 8 |
                 (std::uint32_t(i * 17 + seed * 90 + 3) & 0xFF);
        }) {}
};

Bytes Plane(const ABitMap& map, int k) {
  Bytes plane;
  for (int i = 0; i < map.width * map.height; ++i) plane.push_back(map.pixels[4 * i + k]);
  return plane;
}

// A layered file as SavePSDMultiLayered writes it, with what every layer holds.
struct LayeredCase {
  int layers;
  bool masked;
  int width, height;

  std::string Label() const {
    return std::to_string(layers) + (masked ? " masked" : " shading") + " layers of " +
           std::to_string(width) + "x" + std::to_string(height);
  }
};

struct WrittenFile {
  LayeredCase c;
  std::string path;
  std::vector<std::unique_ptr<OwnedMap>> layers;
  std::unique_ptr<OwnedMap> merged, mask;

  std::string Name(int i) const { return i == 0 ? "Background" : c.masked ? kMaskedName : kShadingName; }

  // The transparency of layer i > 0.
  Bytes Alpha() const {
    Bytes alpha;
    for (int p = 0; p < c.width * c.height; ++p) {
      const auto value = static_cast<std::int32_t>(LoadPixel32(mask->map.pixels + 4 * std::int64_t{p}));
      alpha.push_back(!c.masked || value < kThreshold ? 255 : 0);
    }
    return alpha;
  }

  // Layer i as interleaved RGB (the background) or RGBA.
  Bytes Interleaved(int i) const {
    const Bytes alpha = Alpha();
    Bytes out;
    const ABitMap& m = layers[static_cast<std::size_t>(i)]->map;
    for (int p = 0; p < c.width * c.height; ++p) {
      for (int k = 1; k <= 3; ++k) out.push_back(m.pixels[4 * p + k]);
      if (i > 0) out.push_back(alpha[static_cast<std::size_t>(p)]);
    }
    return out;
  }
};

std::unique_ptr<WrittenFile> Write(const LayeredCase& c, const kvltest::TempFolder& dir) {
  auto f = std::make_unique<WrittenFile>();
  f->c = c;
  f->path = dir.File(std::to_string(c.layers) + (c.masked ? "-masked" : "-shading") + ".psd");
  std::vector<ABitMap*> maps;
  for (int i = 0; i < c.layers; ++i) {
    f->layers.push_back(std::make_unique<OwnedMap>(c.width, c.height, i));
    maps.push_back(&f->layers.back()->map);
  }
  f->merged = std::make_unique<OwnedMap>(c.width, c.height, 20);
  f->mask = std::make_unique<OwnedMap>(c.width, c.height, 30);
  // Mask values both sides of the threshold, negative ones included.
  for (int p = 0; p < c.width * c.height; ++p) {
    StorePixel32(f->mask->map.pixels + 4 * std::int64_t{p},
                 p % 3 == 0 ? 0xFFFFFF00u + p : static_cast<std::uint32_t>(p * 37 % 256));
  }
  EXPECT_EQ(SavePSDMultiLayered(("!:" + f->path).c_str(), maps.data(), c.layers, &f->merged->map,
                                c.masked ? &f->mask->map : nullptr, kThreshold),
            0);
  return f;
}

const LayeredCase kCases[] = {
    {1, false, 4, 3}, {2, false, 5, 3}, {3, false, 3, 5}, {2, true, 4, 4}, {3, true, 5, 3}, {4, true, 3, 4},
};

// psd-tools' facts by key; several lines of one key keep their order.
std::multimap<std::string, std::string> PsdToolsFacts(const std::string& path, interop::Output& run) {
  run = interop::RunCommand(std::string(interop::kPython) + " " +
                            interop::ShellQuote(std::string(KVL_INTEROP_DIR) + "/psd_tools_layers.py") + " " +
                            interop::ShellQuote(path) + " 2>&1");
  std::multimap<std::string, std::string> facts;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    facts.emplace(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
  }
  return facts;
}

std::string Fact(const std::multimap<std::string, std::string>& facts, const std::string& key,
                 const std::string& prefix = "") {
  for (auto [it, end] = facts.equal_range(key); it != end; ++it) {
    if (it->second.rfind(prefix, 0) == 0) return it->second.substr(prefix.size());
  }
  return "<missing>";
}

TEST(PSDLayersInterop, PsdToolsReadsLayersNamesModesAndEveryPixel) {
  kvltest::TempFolder dir{"kvl-layers-interop"};
  for (const LayeredCase& c : kCases) {
    SCOPED_TRACE(c.Label());
    const auto f = Write(c, dir);
    interop::Output run;
    const auto facts = PsdToolsFacts(f->path, run);
    ASSERT_EQ(run.status, 0) << "psd-tools could not read the file\n" << run.out;
    EXPECT_EQ(Fact(facts, "size"), std::to_string(c.width) + " " + std::to_string(c.height));
    EXPECT_EQ(Fact(facts, "layers"), std::to_string(c.layers));
    EXPECT_EQ(Fact(facts, "resources"), c.masked ? ""
                                                 : "1005 1037 1049 1011 1034 10000 1013 1016 1024 1026 1032 "
                                                   "1054 1050 1041 1044 1036 1057");
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(FromHex(Fact(facts, "merged", std::to_string(k) + " ")), Plane(f->merged->map, k + 1));
    }
    const Bytes alpha = f->Alpha();
    for (int i = 0; i < c.layers; ++i) {
      SCOPED_TRACE(i);
      const std::string at = std::to_string(i) + " ";
      EXPECT_EQ(Fact(facts, "layer", at), f->Name(i)) << "the name from luni";
      EXPECT_EQ(Fact(facts, "record-name", at), f->Name(i).substr(0, 31));
      EXPECT_EQ(Fact(facts, "blend", at), i > 0 && !c.masked ? "HARD_LIGHT" : "NORMAL");
      EXPECT_EQ(Fact(facts, "box", at), "0 0 " + std::to_string(c.width) + " " + std::to_string(c.height));
      EXPECT_EQ(Fact(facts, "blocks", at),
                std::string(i == 0 ? "luni lnsr" : "luni") + " lyid clbl infx knko lspf lclr fxrp")
          << "every tagged block is parsed";
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(FromHex(Fact(facts, "channel", at + std::to_string(k) + " ")),
                  Plane(f->layers[static_cast<std::size_t>(i)]->map, k + 1));
      }
      if (i == 0) {
        EXPECT_EQ(Fact(facts, "channel", at + "-1 "), "<missing>") << "the background has no transparency";
      } else {
        EXPECT_EQ(FromHex(Fact(facts, "channel", at + "-1 ")), alpha);
      }
    }
  }
}

TEST(PSDLayersInterop, ImageMagickReadsEachLayerAsItsOwnImage) {
  kvltest::TempFolder dir{"kvl-layers-interop"};
  for (const LayeredCase& c : kCases) {
    SCOPED_TRACE(c.Label());
    const auto f = Write(c, dir);
    const interop::Output scenes =
        interop::RunCommand(std::string(interop::kIdentify) + " -format '%[scene] %wx%h label=%l\\n' " +
                            interop::ShellQuote(f->path) + " 2>&1");
    ASSERT_EQ(scenes.status, 0) << scenes.out;
    std::string expected = "0 " + std::to_string(c.width) + "x" + std::to_string(c.height) + " label=\n";
    for (int i = 0; i < c.layers; ++i) {
      expected += std::to_string(i + 1) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                  " label=" + f->Name(i).substr(0, 31) + "\n";
    }
    EXPECT_EQ(scenes.out, expected) << "ImageMagick reports the Pascal name";

    const interop::Output merged = interop::MagickRGB(f->path);
    ASSERT_EQ(merged.status, 0) << merged.out;
    Bytes rgb;
    for (int p = 0; p < c.width * c.height; ++p) {
      for (int k = 1; k <= 3; ++k) rgb.push_back(f->merged->map.pixels[4 * p + k]);
    }
    EXPECT_EQ(interop::Bytes(merged.out), rgb);
    for (int i = 0; i < c.layers; ++i) {
      SCOPED_TRACE(i);
      const interop::Output layer =
          interop::RunCommand(std::string(interop::kConvert) + " " +
                              interop::ShellQuote(f->path + "[" + std::to_string(i + 1) + "]") +
                              " -depth 8 " + (i == 0 ? "rgb:-" : "rgba:-") + " 2>&1");
      ASSERT_EQ(layer.status, 0) << layer.out;
      EXPECT_EQ(interop::Bytes(layer.out), f->Interleaved(i));
    }
  }
}

// GIMP keeps layer names unique: a name met again gets " #1", " #2", ...
std::vector<std::string> GimpNames(const WrittenFile& f) {
  std::vector<std::string> names;
  std::map<std::string, int> seen;
  for (int i = 0; i < f.c.layers; ++i) {
    const std::string name = f.Name(i);
    const int n = seen[name]++;
    names.push_back(n == 0 ? name : name + " #" + std::to_string(n));
  }
  return names;
}

TEST(PSDLayersInterop, GimpOpensTheFilesWithTheirLayersNamesModesAndPixels) {
  kvltest::TempFolder dir{"kvl-layers-interop"};
  std::vector<std::unique_ptr<WrittenFile>> files;
  std::vector<std::string> paths;
  for (const LayeredCase& c : kCases) {
    files.push_back(Write(c, dir));
    paths.push_back(files.back()->path);
  }
  const interop::GimpRun gimp = interop::GimpRead(paths, dir);
  ASSERT_EQ(gimp.views.size(), files.size());
  for (std::size_t n = 0; n < files.size(); ++n) {
    const WrittenFile& f = *files[n];
    SCOPED_TRACE(f.c.Label());
    const interop::GimpView& view = gimp.views[n];
    ASSERT_TRUE(view.complete) << "GIMP did not get through the file\n" << gimp.run.out;
    ASSERT_EQ(view.layers.size(), static_cast<std::size_t>(f.c.layers));
    const std::vector<std::string> names = GimpNames(f);
    for (int i = 0; i < f.c.layers; ++i) {
      SCOPED_TRACE(i);
      const interop::GimpLayer& layer = view.layers[static_cast<std::size_t>(i)];
      EXPECT_EQ(layer.name, names[static_cast<std::size_t>(i)]);
      EXPECT_EQ(layer.mode, i > 0 && !f.c.masked ? interop::kGimpModeHardLight : interop::kGimpModeNormal);
      EXPECT_EQ((std::vector<int>{layer.width, layer.height, layer.x, layer.y}),
                (std::vector<int>{f.c.width, f.c.height, 0, 0}));
      // GIMP gives the background an opaque alpha channel of its own when
      // other layers lie above it.
      Bytes expected = f.Interleaved(i);
      if (i == 0 && layer.pixels.size() == std::size_t{4} * static_cast<std::size_t>(f.c.width) *
                                               static_cast<std::size_t>(f.c.height)) {
        Bytes withAlpha;
        for (std::size_t p = 0; p < expected.size(); p += 3) {
          withAlpha.insert(withAlpha.end(), {expected[p], expected[p + 1], expected[p + 2], 255});
        }
        expected = withAlpha;
      }
      EXPECT_EQ(Bytes(layer.pixels.begin(), layer.pixels.end()), expected);
    }
  }
}

}  // namespace

namespace {

// A file assembled by a caller from the toolkit: header, image resources,
// the layer-and-mask section from PSDLayerMaskInfo, the channel writers'
// data and the merged image. Layers: an opaque base, a cropped layer with
// transparency, and a shading layer with a layer mask.
struct ToolkitFile {
  static constexpr int kWidth = 6, kHeight = 5;
  OwnedMap base{kWidth, kHeight, 1}, shade{kWidth, kHeight, 2}, merged{kWidth, kHeight, 3};
  ABitMap cut;   // stored 3 x 2 at (2, 1)
  ABitMap mask;  // 8-bit, the whole image
  std::string path;

  explicit ToolkitFile(const kvltest::TempFolder& dir) : path(dir.File("toolkit.psd")) {
    cut.AllocateCropped(kWidth, kHeight, 1, 2, 3, 5, 32);
    for (int i = 0; i < 6; ++i)
      StorePixel32(cut.pixels + 4 * std::int64_t{i}, 0x01000000u * (i * 50) + 0x00102030u * (i + 1));
    mask.Allocate(kWidth, kHeight, 8);
    for (int i = 0; i < kWidth * kHeight; ++i) mask.pixels[i] = static_cast<std::uint8_t>(i * 9);
  }
  ~ToolkitFile() {
    cut.Free();
    mask.Free();
  }

  bool Save() {
    PSDLayerMaskInfo info(3);
    if (info.InitLayerInfo(0, 1, 3, 8, base.map, nullptr, "Base") != 1 ||
        info.InitLayerInfo(1, 2, 4, 8, cut, nullptr, "Cut") != 1 ||
        info.InitLayerInfo(2, 0, 3, 8, shade.map, &mask, "Shade") != 1) {
      return false;
    }
    const std::int64_t head = info.ComputeHeaderFileDataSize();
    std::int64_t channels = 0;
    for (int i = 0; i < 3; ++i) channels += info.GetLayerImageSize(i, true);
    const int resources = ResourceDataBlockSize(3, nullptr, 0);
    const std::int64_t size = 30 + resources + head + channels + 2 + std::int64_t{3} * kWidth * kHeight;
    std::vector<char> file(static_cast<std::size_t>(size));
    PSDHeader header;
    PSDHeaderInit(&header, kWidth, kHeight, 8, 3, PSDModeRGB);
    char* d = PSDBufferWriteHeader(file.data(), &header);
    d = WriteResourceDataBlock(d, 3, 2, 2, nullptr, 0, 72.0f);
    d = info.WriteToBuffer(d);
    d = base.map.WriteRGBToBuffer(d, 0, false, false);
    d = cut.WriteRGBToBuffer(d, 0, false, false);
    d = cut.WriteAlphaToBuffer(d, 100 << 24, 0, 8, false);
    d = shade.map.WriteRGBToBuffer(d, 0, false, false);
    d = mask.Write8ToBuffer(d, 0, false, true);
    d = merged.map.WriteRGBToBuffer(d, 0, false, true);
    if (d != file.data() + size) return false;
    kvltest::WriteBytes(path, Bytes(file.begin(), file.end()));
    return true;
  }

  Bytes CutPlane(int k) const { return PlaneOf(cut, k); }
  static Bytes PlaneOf(const ABitMap& m, int k) {
    Bytes plane;
    for (int i = 0; i < m.bufferWidth * m.bufferHeight; ++i) plane.push_back(m.pixels[4 * i + k]);
    return plane;
  }
  Bytes CutAlpha() const {
    Bytes alpha;
    for (int i = 0; i < 6; ++i)
      alpha.push_back(
          static_cast<std::int32_t>(LoadPixel32(cut.pixels + 4 * std::int64_t{i})) < (100 << 24) ? 255 : 0);
    return alpha;
  }
};

TEST(PSDLayersInterop, FilesAssembledFromTheToolkitAreReadLayerByLayer) {
  kvltest::TempFolder dir{"kvl-layers-interop"};
  ToolkitFile t(dir);
  ASSERT_TRUE(t.Save());

  interop::Output run;
  const auto facts = PsdToolsFacts(t.path, run);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Fact(facts, "layers"), "3");
  EXPECT_EQ(Fact(facts, "layer", "0 "), "Base");
  EXPECT_EQ(Fact(facts, "layer", "1 "), "Cut");
  EXPECT_EQ(Fact(facts, "layer", "2 "), "Shade KShading (do not edit)");
  EXPECT_EQ(Fact(facts, "blend", "1 "), "NORMAL");
  EXPECT_EQ(Fact(facts, "blend", "2 "), "HARD_LIGHT");
  EXPECT_EQ(Fact(facts, "layer-id", "1 "), "2");
  EXPECT_EQ(Fact(facts, "blocks", "2 "), "lyid clbl infx knko lspf lclr fxrp");
  EXPECT_EQ(Fact(facts, "box", "0 "), "0 0 6 5");
  EXPECT_EQ(Fact(facts, "box", "1 "), "2 1 5 3") << "the cropped layer covers its stored area";
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(FromHex(Fact(facts, "channel", "0 " + std::to_string(k) + " ")), Plane(t.base.map, k + 1));
    EXPECT_EQ(FromHex(Fact(facts, "channel", "1 " + std::to_string(k) + " ")), t.CutPlane(k + 1));
    EXPECT_EQ(FromHex(Fact(facts, "channel", "2 " + std::to_string(k) + " ")), Plane(t.shade.map, k + 1));
    EXPECT_EQ(FromHex(Fact(facts, "merged", std::to_string(k) + " ")), Plane(t.merged.map, k + 1));
  }
  EXPECT_EQ(FromHex(Fact(facts, "channel", "1 -1 ")), t.CutAlpha());
  EXPECT_EQ(FromHex(Fact(facts, "mask", "2 0 0 6 5 ")), Bytes(t.mask.pixels, t.mask.pixels + 30));

  const interop::Output scenes =
      interop::RunCommand(std::string(interop::kIdentify) + " -format '%[scene] %wx%h%X%Y label=%l\\n' " +
                          interop::ShellQuote(t.path) + " 2>&1");
  ASSERT_EQ(scenes.status, 0) << scenes.out;
  EXPECT_EQ(scenes.out,
            "0 6x5+0+0 label=\n1 6x5+0+0 label=Base\n2 3x2+2+1 label=Cut\n"
            "3 6x5+0+0 label=Shade KShading (do not edit)\n");

  const interop::GimpRun gimp = interop::GimpRead({t.path}, dir);
  ASSERT_EQ(gimp.views.size(), 1u);
  const interop::GimpView& view = gimp.views[0];
  ASSERT_TRUE(view.complete) << gimp.run.out;
  ASSERT_EQ(view.layers.size(), 3u);
  EXPECT_EQ(view.layers[1].name, "Cut");
  EXPECT_EQ(
      (std::vector<int>{view.layers[1].width, view.layers[1].height, view.layers[1].x, view.layers[1].y}),
      (std::vector<int>{3, 2, 2, 1}));
  EXPECT_EQ(view.layers[2].name, "Shade KShading (do not edit)");
  EXPECT_EQ(view.layers[2].mode, interop::kGimpModeHardLight);
}

}  // namespace
