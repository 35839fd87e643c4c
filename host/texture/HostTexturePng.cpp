// PNG textures: the common kind through the whole-file road
// (HostPngWhole.h), every other one through libspng. There, rows of 8-bit
// images without interlacing are decoded one at a time straight into the
// texture and turned from R, G, B, A into the host's A, R, G, B while they
// are still in the cache; interlaced images fill in over seven passes, so
// they are turned once at the end.
#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/texture/HostImageDecoders.h"
#include "host/texture/HostPngWhole.h"

namespace {

// Ancillary chunks (text, profiles) are skipped, but their size is bounded,
// so a hostile file cannot ask for gigabytes before the image data.
constexpr std::size_t kChunkLimit = std::size_t{64} << 20;

// libspng (and the inflater it drives) allocates through these, so that a
// failed allocation is told apart from a damaged stream: zlib reports both
// as a stream error.
thread_local bool tAllocationFailed = false;

void* Noted(void* block) {
  if (block == nullptr) tAllocationFailed = true;
  return block;
}
void* SpngMalloc(std::size_t size) { return Noted(std::malloc(size)); }
void* SpngRealloc(void* block, std::size_t size) { return Noted(std::realloc(block, size)); }
void* SpngCalloc(std::size_t count, std::size_t size) { return Noted(std::calloc(count, size)); }
void SpngFree(void* block) { std::free(block); }
spng_alloc sAllocator = {SpngMalloc, SpngRealloc, SpngCalloc, SpngFree};

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

bool Failed(int status, std::string& error) {
  if (status == 0) return false;
  error = tAllocationFailed ? "PNG: out of memory" : std::string("PNG: ") + spng_strerror(status);
  return true;
}

// R, G, B, A bytes into A, R, G, B, in place.
void RgbaToHost(std::uint8_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, pixels += 4) {
    const std::uint8_t alpha = pixels[3];
    pixels[3] = pixels[2];
    pixels[2] = pixels[1];
    pixels[1] = pixels[0];
    pixels[0] = alpha;
  }
}

bool DecodeRows(spng_ctx* ctx, std::uint8_t* pixels, std::size_t width, std::size_t height, bool interlaced,
                std::string& error) {
  const std::size_t rowBytes = width * 4;
  if (Failed(spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE),
             error)) {
    return false;
  }
  for (;;) {
    spng_row_info row{};
    int status = spng_get_row_info(ctx, &row);
    if (status == SPNG_EOI) break;
    if (Failed(status, error)) return false;
    if (row.row_num >= height) {
      error = "PNG: a row beyond the image's height";
      return false;
    }
    std::uint8_t* out = pixels + row.row_num * rowBytes;
    status = spng_decode_row(ctx, out, rowBytes);
    if (!interlaced) RgbaToHost(out, width);
    if (status == SPNG_EOI) break;
    if (Failed(status, error)) return false;
  }
  if (interlaced) RgbaToHost(pixels, width * height);
  return true;
}

}  // namespace

bool DecodePngTexture(std::FILE* file, HostTexture& texture, std::string& error) {
  if (DecodeWholePngTexture(file, texture)) return true;
  tAllocationFailed = false;
  std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new2(&sAllocator, 0));
  if (!ctx) {
    error = "PNG: out of memory for the decoder";
    return false;
  }
  if (Failed(spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkLimit), error)) return false;
  if (Failed(spng_set_png_file(ctx.get(), file), error)) return false;
  spng_ihdr header{};
  if (Failed(spng_get_ihdr(ctx.get(), &header), error)) return false;
  std::uint8_t* pixels = PrepareHostPixels(texture, header.width, header.height, error);
  if (pixels == nullptr) return false;
  return DecodeRows(ctx.get(), pixels, header.width, header.height, header.interlace_method != 0, error);
}
