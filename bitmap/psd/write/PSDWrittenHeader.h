// The PSD header: the record filled and put as bytes (PSDHeaderInit and
// PSDBufferWriteHeader, declared in PSDFile.h), and the header every writer
// puts at the start of its file.
#pragma once

#include "bitmap/psd/PSDFile.h"

// Writes the 30 header bytes of a file of the given size and format; returns
// destination + 30. Signature and version are taken from _psdHeaderTamplate
// after it is set to "8BPS" and 1: the global is exported, so a host (or an
// earlier read) may have left anything in it, and a host that reads it after
// a save finds what the file holds.
char* PSDPutWrittenHeader(char* destination, int width, int height, int depth, short channels,
                          PSDFileMode mode);
