/*
 * Fills a header record from an image's size and format, then puts it field by field, so the
 * record's in-memory padding never reaches the file.
 */
#include "bitmap/psd/write/PSDWrittenHeader.h"

#include <cstdint>
#include <cstring>

#include "bitmap/psd/PSDPut.h"

using namespace psd_put;

// A channel count above 32767 arrives as a negative short and the unsigned cast restores it: 40000
// comes in as -25536 and is stored as 40000.
void PSDHeaderInit(PSDHeader* header, int width, int height, int depth, short channels, PSDFileMode mode) {
  if (header == nullptr) return;
  *header = PSDHeader{{'8', 'B', 'P', 'S'},
                      1,
                      {},
                      static_cast<std::uint16_t>(channels),
                      static_cast<std::uint32_t>(height),
                      static_cast<std::uint32_t>(width),
                      static_cast<std::uint16_t>(depth),
                      mode,
                      0};
}

// The widths add up to 4 + 2 + 6 + 2 + 4 + 4 + 2 + 2 + 4 = 30 bytes, with rows before columns.
char* PSDBufferWriteHeader(char* destination, const PSDHeader* header) {
  char* d = PSDPutBytes(destination, header->signature, 4);
  d = PSDPut16(d, header->version);
  d = PSDPutBytes(d, header->reserved, 6);
  d = PSDPut16(d, header->channels);
  d = PSDPut32(d, header->rows);
  d = PSDPut32(d, header->columns);
  d = PSDPut16(d, header->depth);
  d = PSDPut16(d, header->mode);
  return PSDPut32(d, header->colorModeDataLength);
}

char* PSDPutWrittenHeader(char* destination, int width, int height, int depth, short channels,
                          PSDFileMode mode) {
  std::memcpy(_psdHeaderTamplate.signature, "8BPS", 4);
  _psdHeaderTamplate.version = 1;
  PSDHeader header;
  PSDHeaderInit(&header, width, height, depth, channels, mode);
  std::memcpy(header.signature, _psdHeaderTamplate.signature, 4);
  header.version = _psdHeaderTamplate.version;
  return PSDBufferWriteHeader(destination, &header);
}
