#include "bitmap/psd/write/PSDWrittenHeader.h"

#include <cstring>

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
