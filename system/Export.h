// The mark of a name the library exports: the plug-in commands and the code
// base's interface. Put it on a class (`class KVL_EXPORT ABitMap`) to export
// all of its members, or before a free function's declaration. The library
// is built with hidden visibility, so an unmarked name stays inside; a newly
// marked name must also be allowed by system/ExportedNames.txt, which the
// exported-names test checks the built library against.
#pragma once

#define KVL_EXPORT __attribute__((visibility("default")))
