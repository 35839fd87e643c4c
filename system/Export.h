// The mark of a name the library exports: the plug-in commands and the code
// base's interface. Put it on a class (`class KVL_EXPORT ABitMap`) to export
// all of its members, or before a free function's declaration.
#pragma once

#define KVL_EXPORT __attribute__((visibility("default")))
