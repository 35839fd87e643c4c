// kvlhost psd-layers OUT.psd BASE.png [LAYER.png ...] [--merged IMAGE]
//                   [--mask IMAGE --threshold T]
//
// Writes a layered PSD file with SavePSDMultiLayered: BASE as the background
// layer and every further image as a layer above it (hard light, or with a
// mask, a normal layer that shows where the mask's red value is below T).
// The merged image is --merged, or the base; readers that composite the
// layers (GIMP, Krita) show that composite, not --merged, which the output
// says. All images must be the same
// size; they are read as the host's texture is (PNG, JPEG, PPM/PGM).
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bitmap/BitMap.h"
#include "bitmap/Pixel32.h"
#include "bitmap/psd/PSDFile.h"
#include "host/HostLibraryMemory.h"
#include "host/recipes/RecipeSteps.h"
#include "host/recipes/Recipes.h"
#include "host/texture/HostTexture.h"

namespace {

struct LayersArgs {
  std::string out;
  std::vector<std::string> layers;  // the base first
  std::string merged;
  std::string mask;
  long threshold = 0;
  bool hasThreshold = false;
};

bool ParseArgs(const std::vector<std::string>& args, LayersArgs& parsed, std::string& error) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--merged" || arg == "--mask") {
      if (!hasValue) {
        error = arg + " takes an image";
        return false;
      }
      (arg == "--merged" ? parsed.merged : parsed.mask) = args[++i];
    } else if (arg == "--threshold") {
      if (!hasValue || !RecipeWholeNumber(args[++i], parsed.threshold)) {
        error = "--threshold takes a whole number";
        return false;
      }
      parsed.hasThreshold = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() < 2) {
    error = "give the PSD file to write and at least the base image";
    return false;
  }
  if (parsed.mask.empty() != !parsed.hasThreshold) {
    error = "give --mask IMAGE together with --threshold T";
    return false;
  }
  parsed.out = files[0];
  parsed.layers.assign(files.begin() + 1, files.end());
  return true;
}

struct LoadedImage {
  std::string path;
  HostTexture texture;
  int Width() const { return texture.record.storedWidth; }
  int Height() const { return texture.record.storedHeight; }
};

// A map that borrows the image's pixels, whose bytes are already channel 0
// (alpha), red, green, blue; it is never freed.
ABitMap BorrowedMap(LoadedImage& image) {
  ABitMap map;
  map.width = map.bufferWidth = image.Width();
  map.height = map.bufferHeight = image.Height();
  map.bitsPerPixel = 32;
  map.pixels = image.texture.pixels.data();
  return map;
}

// The mask map: each pixel's red value (0 to 255) as its 32-bit value.
std::vector<std::uint8_t> MaskValues(const LoadedImage& image) {
  const std::size_t count = image.texture.pixels.size() / 4;
  std::vector<std::uint8_t> values(count * 4);
  for (std::size_t i = 0; i < count; ++i)
    StorePixel32(values.data() + 4 * i, image.texture.pixels[4 * i + 1]);
  return values;
}

// Decodes image i of paths into loaded[i]; an exception (out of memory) is
// kept for the calling thread, which rethrows it.
struct ImageLoads {
  const std::vector<std::string>& paths;
  std::vector<std::unique_ptr<LoadedImage>> loaded;
  std::vector<std::string> errors;
  std::vector<char> decoded;
  std::vector<std::exception_ptr> thrown;

  explicit ImageLoads(const std::vector<std::string>& p)
      : paths(p), loaded(p.size()), errors(p.size()), decoded(p.size(), 0), thrown(p.size()) {}

  void Load(std::size_t i) noexcept {
    try {
      auto image = std::make_unique<LoadedImage>();
      image->path = paths[i];
      decoded[i] = LoadHostTexture(paths[i], image->texture, errors[i]) ? 1 : 0;
      loaded[i] = std::move(image);
    } catch (...) {
      thrown[i] = std::current_exception();
    }
  }
};

// Loads every image, or reports the first (in the order given) that cannot
// be read or is not the size of the first. The images are decoded at once,
// each on a thread of its own (the decoders are independent of each other);
// one whose thread cannot start is decoded on the calling thread.
bool LoadAll(const std::vector<std::string>& paths, std::vector<std::unique_ptr<LoadedImage>>& images,
             std::string& error) {
  ImageLoads loads(paths);
  std::vector<std::thread> helpers;
  std::vector<std::size_t> inline_;
  helpers.reserve(paths.size());
  for (std::size_t i = 1; i < paths.size(); ++i) {
    try {
      helpers.emplace_back([&loads, i] { loads.Load(i); });
    } catch (const std::system_error&) {
      inline_.push_back(i);
    }
  }
  if (!paths.empty()) loads.Load(0);
  for (std::size_t i : inline_) loads.Load(i);
  for (std::thread& helper : helpers) helper.join();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (loads.thrown[i]) std::rethrow_exception(loads.thrown[i]);
    if (!loads.decoded[i]) {
      error = loads.errors[i];
      return false;
    }
    const LoadedImage& image = *loads.loaded[i];
    if (!images.empty() && (image.Width() != images[0]->Width() || image.Height() != images[0]->Height())) {
      error = image.path + " is " + std::to_string(image.Width()) + " x " + std::to_string(image.Height()) +
              " pixels, not " + std::to_string(images[0]->Width()) + " x " +
              std::to_string(images[0]->Height()) + " as " + images[0]->path;
      return false;
    }
    images.push_back(std::move(loads.loaded[i]));
  }
  return true;
}

// Gives images' pixels back, each on a thread of its own where one starts:
// returning a large image's pages to the system takes milliseconds, so an
// image the writer has read for the last time goes back while the rest of
// the file is written, and the rest go back side by side at the end.
struct ImageReleases {
  std::vector<std::unique_ptr<LoadedImage>>& images;
  std::vector<std::thread> helpers;

  explicit ImageReleases(std::vector<std::unique_ptr<LoadedImage>>& i) : images(i) {
    try {
      helpers.reserve(images.size());
    } catch (const std::bad_alloc&) {
    }  // then every image is released on the calling thread
  }
  ImageReleases(const ImageReleases&) = delete;
  ImageReleases& operator=(const ImageReleases&) = delete;
  ~ImageReleases() { ReleaseAll(); }

  void Release(std::size_t i) noexcept {
    if (i >= images.size() || !images[i]) return;
    if (helpers.size() < helpers.capacity()) {
      try {
        helpers.emplace_back([&image = images[i]] { image.reset(); });
        return;
      } catch (...) {  // std::system_error, or std::bad_alloc for the thread's state
      }
    }
    images[i].reset();
  }

  // The helpers already started are joined first: an image one of them
  // still holds must not be looked at meanwhile.
  void ReleaseAll() noexcept {
    Join();
    for (std::size_t i = 0; i < images.size(); ++i) Release(i);
    Join();
  }

 private:
  void Join() noexcept {
    for (std::thread& helper : helpers) helper.join();
    helpers.clear();  // the reserved room stays
  }
};

// Where the writer is done reading a map of `maps`, the image behind it.
struct ReadMaps {
  const std::vector<ABitMap>& maps;
  ImageReleases& releases;

  static void Done(void* self, const ABitMap* map) {
    const auto& read = *static_cast<const ReadMaps*>(self);
    if (map >= read.maps.data() && map < read.maps.data() + read.maps.size()) {
      read.releases.Release(static_cast<std::size_t>(map - read.maps.data()));
    }
  }
};

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "kvlhost psd-layers: %s\n", message.c_str());
  return status;
}

}  // namespace

int RecipePSDLayers(HostSession& session, HostOptions& options, const std::vector<std::string>& args) {
  (void)session, (void)options;
  LayersArgs parsed;
  std::string error;
  if (!ParseArgs(args, parsed, error)) return Fail(error, kRecipeUsage);

  // Layers first, then the merged image and the mask, all checked against the base.
  std::vector<std::string> paths = parsed.layers;
  if (!parsed.merged.empty()) paths.push_back(parsed.merged);
  if (!parsed.mask.empty()) paths.push_back(parsed.mask);
  std::vector<std::unique_ptr<LoadedImage>> images;
  if (!LoadAll(paths, images, error)) return Fail(error, kRecipeFailed);

  const std::size_t layerCount = parsed.layers.size();
  std::vector<ABitMap> maps;
  maps.reserve(images.size());
  for (auto& image : images) maps.push_back(BorrowedMap(*image));
  std::vector<ABitMap*> layers;
  for (std::size_t i = 0; i < layerCount; ++i) layers.push_back(&maps[i]);
  ABitMap* merged = parsed.merged.empty() ? &maps[0] : &maps[layerCount];
  ImageReleases releases(images);
  std::vector<std::uint8_t> maskValues;
  ABitMap maskMap;
  if (!parsed.mask.empty()) {
    maskValues = MaskValues(*images.back());
    maskMap = maps.back();
    maskMap.pixels = maskValues.data();
    releases.Release(images.size() - 1);  // the writer reads the values, not the image
  }
  ReadMaps read{maps, releases};
  const std::string path = RecipeCreatablePath(parsed.out);
  HostClearAllocationFailure();
  if (SavePSDMultiLayeredReleasing(path.c_str(), layers.data(), static_cast<int>(layerCount), merged,
                                   parsed.mask.empty() ? nullptr : &maskMap, parsed.threshold, ReadMaps::Done,
                                   &read) != 0) {
    if (HostAllocationFailed()) return Fail("out of memory; no file written to " + parsed.out, kRecipeFailed);
    return Fail(
        "no file written to " + parsed.out + " (a missing folder, an unwritable file or too large an image)",
        kRecipeFailed);
  }
  std::printf("%zu layer%s of %d x %d written to %s", layerCount, layerCount == 1 ? "" : "s", maps[0].width,
              maps[0].height, parsed.out.c_str());
  if (!parsed.mask.empty()) {
    std::printf(", shown where the red of %s is below %ld", parsed.mask.c_str(), parsed.threshold);
  }
  std::printf("\n");
  // Readers that composite the layers themselves never show a merged image
  // that differs from that composite.
  if (!parsed.merged.empty()) {
    std::printf("the stored merged image is %s; GIMP and Krita show the composite of the layers instead\n",
                parsed.merged.c_str());
  }
  std::fflush(stdout);
  releases.ReleaseAll();
  return 0;
}
