// The file selection and folder commands. They use the platform directly:
// paths are POSIX paths taken as they stand, without any prefix handling.
#include "plugin/FileCommands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "plugin/Commands.h"
#include "plugin/PluginFrame.h"

using namespace kvl::platform;

kvl::platform::DescList docList;
float answer = 0.0f;
DIR* folder = nullptr;

namespace {

constexpr const char* kDialogTitle = "Choose files to multi append";

// GetFilePath's statuses of its own.
constexpr float kNoFileLocation = 66666.0f;
constexpr float kNoPathText = 1234.0f;

// GetFilePath hands out paths in a 256-byte block.
constexpr std::size_t kPathBlockSize = 256;

// Set when GetFile has met the end of the folder, so later calls keep saying
// so whatever the stream would do after an end or a read error.
bool sFolderAtEnd = false;

void CloseOpenFolder() noexcept {
  if (folder != nullptr) ::closedir(folder);
  folder = nullptr;
  sFolderAtEnd = false;
}

// The filter: files named *.kvl or *.obj. The identifiers are released once
// the list holds its copies of them.
PlatformStatus SetModelFileFilter(NavDialogRef dialog) noexcept {
  TypeIdentifierArray* types = CFArrayCreateMutable();
  TypeIdentifier* kvlType = UTTypeCreatePreferredIdentifierForTag("kvl");
  TypeIdentifier* objType = UTTypeCreatePreferredIdentifierForTag("obj");
  PlatformStatus status = kStatusTypeFilterUnavailable;
  if (types != nullptr && kvlType != nullptr && objType != nullptr && CFArrayAppendValue(types, kvlType) &&
      CFArrayAppendValue(types, objType)) {
    status = NavDialogSetFilterTypeIdentifiers(dialog, types);
  }
  CFRelease(kvlType);
  CFRelease(objType);
  CFRelease(types);
  return status;
}

// Every path releases the dialog exactly once; a path that returns early
// leaves docList as it was.
float ShowOpenDialog() {
  NavDialogCreationOptions options;
  PlatformStatus status = NavGetDefaultDialogCreationOptions(&options);
  if (status != kStatusOK) return static_cast<float>(status);
  options.windowTitle = kDialogTitle;
  options.optionFlags = kNavAllowMultipleFiles;
  static constexpr DescType kNoTypeCodes[2] = {0, 0};
  NavTypeList typeList;
  typeList.componentSignature = FourCharCode("****");
  typeList.osTypes = kNoTypeCodes;

  NavDialogRef dialog = nullptr;
  status = NavCreateGetFileDialog(&options, &typeList, MyNavEventProc, nullptr, &dialog);
  if (status != kStatusOK) return static_cast<float>(status);
  status = SetModelFileFilter(dialog);
  if (status == kStatusOK) status = NavDialogRun(dialog);
  if (status != kStatusOK) {
    NavDialogDispose(dialog);
    return static_cast<float>(status);
  }
  NavReplyRecord reply;
  status = NavDialogGetReply(dialog, &reply);
  NavDialogDispose(dialog);
  if (status != kStatusOK && status != kStatusUserCanceled) {
    NavDisposeReply(&reply);
    return static_cast<float>(status);
  }
  if (status == kStatusUserCanceled || !reply.validRecord) {
    NavDisposeReply(&reply);
    return answer;
  }
  // The new selection replaces the old one, which is released here so that a
  // script that never calls ClearFileList does not leak a list per dialog.
  AEDisposeDesc(&docList);
  docList = reply.selection;
  reply.selection = DescList{};
  std::int32_t count = 0;
  AECountItems(&docList, &count);
  return kvl::CountToFloat(static_cast<std::uint64_t>(count));
}

// The path, then zero bytes up to 256 bytes in all, never beyond mem1Size.
// A path that leaves no room for its terminator in either is refused.
bool CopyPathBlock(std::string_view path, char* mem1, std::int32_t mem1Size) noexcept {
  if (mem1 == nullptr || mem1Size <= 0) return false;
  const std::size_t room = std::min(kPathBlockSize, static_cast<std::size_t>(mem1Size));
  if (path.size() >= room) return false;
  std::memcpy(mem1, path.data(), path.size());
  std::memset(mem1 + path.size(), 0, room - path.size());
  return true;
}

float FilePathOfEntry(double value, char* mem1, std::int32_t mem1Size) {
  const auto index = kvl::IntSettingFromValue(value);
  if (!index) return -1.0f;
  FileRef ref;
  const PlatformStatus status = AEGetNthPtr(&docList, *index, &ref);
  if (status != kStatusOK) return static_cast<float>(status);
  std::string path;
  switch (CopyPOSIXPath(ref, &path)) {
    case PathResult::OK:
      break;
    case PathResult::NoLocation:
      return kNoFileLocation;
    case PathResult::NoPath:
      return kNoPathText;
  }
  return CopyPathBlock(path, mem1, mem1Size) ? 0.0f : kNoPathText;
}

}  // namespace

void MyNavEventProc(long message, NavCBRec* params, void* userData) {
  (void)userData;
  if (message != kNavCBUserAction || params == nullptr) return;
  NavReplyRecord reply;
  if (NavDialogGetReply(params->context, &reply) == kStatusOK) {
    const NavUserAction action = NavDialogGetUserAction(params->context);
    if (action == kNavUserActionCancel || action == kNavUserActionOpen) answer = 0.0f;
  }
  NavDisposeReply(&reply);
}

extern "C" float GetOpenDialog(KVL_COMMAND_PARAMS) {
  (void)text, (void)value, (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size, (void)ctx;
  return kvl::GuardCommand(static_cast<float>(kStatusOutOfMemory), [] { return ShowOpenDialog(); });
}

extern "C" float GetFilePath(KVL_COMMAND_PARAMS) {
  (void)text, (void)mem2, (void)mem2Size, (void)ctx;
  return kvl::GuardCommand(kNoPathText, [&] { return FilePathOfEntry(value, mem1, mem1Size); });
}

extern "C" float ClearFileList(KVL_COMMAND_PARAMS) {
  (void)text, (void)value, (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size, (void)ctx;
  AEDisposeDesc(&docList);
  return 0.0f;
}

extern "C" float FileDelete(KVL_COMMAND_PARAMS) {
  (void)value, (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size, (void)ctx;
  if (text == nullptr) return -1.0f;
  return std::remove(text) == 0 ? 0.0f : -1.0f;
}

extern "C" float SetFolder(KVL_COMMAND_PARAMS) {
  (void)value, (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size, (void)ctx;
  if (text == nullptr) return -1.0f;
  return ::chdir(text) == 0 ? 0.0f : -1.0f;
}

extern "C" float OpenFolder(KVL_COMMAND_PARAMS) {
  (void)value, (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size, (void)ctx;
  // A stream still open would become unreachable: close it first.
  CloseOpenFolder();
  if (text == nullptr) return -1.0f;
  folder = ::opendir(text);
  return folder != nullptr ? 0.0f : -1.0f;
}

extern "C" float GetFile(KVL_COMMAND_PARAMS) {
  (void)text, (void)value, (void)mem2, (void)mem2Size, (void)ctx;
  if (folder == nullptr) return -1.0f;
  if (sFolderAtEnd) return -3.0f;
  const dirent* entry = ::readdir(folder);
  if (entry == nullptr) {
    sFolderAtEnd = true;
    return -3.0f;
  }
  return kvl::CopyPathToMem1(entry->d_name, mem1, mem1Size) ? 0.0f : kGetFileNameDoesNotFit;
}

extern "C" float CloseFolder(KVL_COMMAND_PARAMS) {
  (void)text, (void)value, (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size, (void)ctx;
  if (folder == nullptr) return -1.0f;
  CloseOpenFolder();
  return 0.0f;
}
