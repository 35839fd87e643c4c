// The named temporaries of a file replacement (system/SysReplaceFile.h).
//
// A temporary that has a name is called ".<name>.kvl<k>.tmp" beside its
// target <name>, k a digit 0-7: at most eight writers of one target have one
// at a time. While its writer lives, the temporary is locked (flock); a
// writer killed before its rename leaves the file unlocked, and the next
// replacement of the same target removes it. Only the eight names of that
// target are ever looked at, and only a regular file that no process holds
// locked is removed, so no other file, and no live writer's temporary, is
// touched. A target name too long to take the ".kvl<k>.tmp" around it gets
// no slot names; such a temporary, and one of a ninth writer at once, is
// called ".kvl<12 hex digits>.tmp" instead and is not removed later.
#pragma once

#include <string>

inline constexpr int kSysReplaceSlots = 8;

// The name of slot k (0 .. kSysReplaceSlots - 1) for target, in target's
// folder; empty when the target's name is too long for one.
std::string Sys_ReplaceSlotName(const std::string& target, int slot);

// Marks the temporary open as fd as live. False when the file system keeps
// no locks; the temporary then only risks being taken for a stale one by a
// replacement of the same target running at the same time, which fails its
// writer's commit without touching the target.
bool Sys_ReplaceLockTemporary(int fd);

// Removes the stale temporaries of target; returns how many were removed.
int Sys_ReplaceRemoveStaleTemporaries(const std::string& target);
