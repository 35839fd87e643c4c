#include "system/SysFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "system/SysFileSizeSignal.h"
#include "system/SysOpenRegularFile.h"
#include "system/SysRetryIO.h"
#include "system/SysStrings.h"

FileSpec _fileSpec[kFileSpecCount];
// An exported global that a second copy of the library shares: nothing to
// destroy (system/SysFile.h).
static_assert(std::is_trivially_destructible_v<FileSpec>);
std::int32_t _openFilesCount = 0;
std::uint8_t gIncompleteSaveCount = 0;

namespace {

// The status a resolution gives for a path that does not exist.
constexpr int kFileNotFound = -43;
constexpr int kResolveFailed = -1;

// A text of 32768 bytes or more has no 16-bit length; such paths are refused
// before anything measures them.
constexpr std::size_t kMaxPathText = 32767;

bool TextTooLong(const char* path) { return strnlen(path, kMaxPathText + 1) > kMaxPathText; }

// Drops one prefix: two bytes after "!", five for "file:". Null for a text
// that ends inside the prefix ("!" alone).
const char* StripPrefix(const char* path) {
  if (path[0] == '!') return path[1] == '\0' ? nullptr : path + 2;
  if (const char* rest = STR_Compare("file:", path, false, false)) return rest;
  return path;
}

// 0 when the path names an existing file or folder, kFileNotFound when it
// does not exist, kResolveFailed for every other reason.
int ResolvePath(const char* path) {
  struct stat info {};
  if (stat(path, &info) == 0) return 0;
  return (errno == ENOENT || errno == ENOTDIR) ? kFileNotFound : kResolveFailed;
}

FileSpec* FirstFreeRecord() {
  for (FileSpec& spec : _fileSpec) {
    if (!spec.isOpen) return &spec;
  }
  return nullptr;
}

FileSpec* OpenSpec(void* file) {
  auto* spec = static_cast<FileSpec*>(file);
  return (spec != nullptr && spec->isOpen) ? spec : nullptr;
}

off_t CurrentPosition(const FileSpec& spec) { return lseek(spec.accessRef, 0, SEEK_CUR); }

off_t FileLength(const FileSpec& spec) {
  struct stat info {};
  return fstat(spec.accessRef, &info) == 0 ? info.st_size : 0;
}

// An existing regular file no longer than the 32-bit positions can reach.
int OpenRegularFile(const char* path, bool write) {
  std::uint64_t size = 0;
  const int fd = SysOpenRegularFile(path, write, &size);
  if (fd >= 0 && size > INT32_MAX) {
    close(fd);
    return -1;
  }
  return fd;
}

int ReadAll(int fd, char* buf, int count) {
  int done = 0;
  while (done < count) {
    const ssize_t n = SysRead(fd, buf + done, static_cast<std::size_t>(count - done));
    if (n <= 0) break;
    done += static_cast<int>(n);
  }
  return done;
}

// Writes at the position, never beyond the longest file length this layer
// can describe.
int WriteAll(FileSpec& spec, const char* buf, int count) {
  const off_t position = CurrentPosition(spec);
  if (position < 0 || position > INT32_MAX) return 0;
  const int allowed = static_cast<int>(std::min<off_t>(count, INT32_MAX - position));
  int done = 0;
  // Past a file-size limit the write fails (a short count) instead of the
  // process ending by SIGXFSZ.
  SysFileSizeSignalHold hold;
  while (done < allowed) {
    const ssize_t n = SysWrite(spec.accessRef, buf + done, static_cast<std::size_t>(allowed - done));
    if (n < 0 && errno == EFBIG) hold.TakeBackRaised();
    if (n <= 0) break;
    done += static_cast<int>(n);
  }
  return done;
}

void ReverseBytes(void* buf, int count) {
  auto* p = static_cast<unsigned char*>(buf);
  std::reverse(p, p + count);
}

// The folder in which a "!:" path's file is to be created: its directory part
// without the prefix and the final separator ("/" for "!:/name", the current
// folder for "!:name"). Empty when the text has no such form.
std::string CreationFolder(const char* path) {
  char dir[kMaxComponentPath + 1];
  if (!ExtructFileNameComponents(path, dir, true, false, false)) return {};
  const std::string_view part(dir);
  if (part.size() < 2 || part[1] != ':') return {};
  const std::string_view folder = part.substr(2);
  if (folder.empty()) return ".";
  if (folder.size() == 1) return std::string(folder);
  return std::string(folder.substr(0, folder.size() - 1));
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Where Sys_FileOpenOrCreate makes the file a "!:" path names: an existing
// folder and a non-empty name in it. Sys_FileWriteTarget must agree with it.
struct CreationPlace {
  std::string folder;
  char name[kMaxComponentPath + 1] = {};
  std::string path;
};

bool FindCreationPlace(const char* path, CreationPlace& place) {
  place.folder = CreationFolder(path);
  if (place.folder.empty() || !IsFolder(place.folder)) return false;
  ExtructFileNameComponents(path, place.name, false, true, true);
  if (place.name[0] == '\0') return false;
  place.path = place.folder.back() == '/' ? place.folder + place.name : place.folder + "/" + place.name;
  return true;
}

// Creates the empty file; fails when it exists already. The name's bytes are
// used as they are.
bool CreateEmptyFile(const std::string& filePath) {
  const int fd = open(filePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string_view LastComponent(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ParentFolder(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace

FileSpec* MakeFileSpec(const char* path, bool mustExist, FileSpec* spec, bool unused) {
  (void)unused;
  if (path == nullptr || TextTooLong(path)) return nullptr;
  FileSpec* record = spec != nullptr ? spec : FirstFreeRecord();
  if (record == nullptr) return nullptr;
  record->specCached = false;

  const char* posixPath = StripPrefix(path);
  if (posixPath == nullptr || *posixPath == '\0') return nullptr;

  // A path the record cannot hold is one the system cannot open either.
  const std::size_t length = strnlen(posixPath, kFileRefPathBytes);
  if (length == kFileRefPathBytes) return nullptr;
  const int status = ResolvePath(posixPath);
  std::memcpy(record->fileRef.path, posixPath, length + 1);
  record->fileRef.valid = status == 0;
  if (status == 0) return record;
  if (status == kFileNotFound && !mustExist) return record;
  return nullptr;
}

LegacyFileSpec* FileSpec::GetFSSpec() {
  if (!specCached) {
    legacySpec = LegacyFileSpec{};
    const std::string path = fileRef.path;
    struct stat folder {};
    if (stat(ParentFolder(path).c_str(), &folder) == 0) {
      legacySpec.volume = static_cast<std::int16_t>(folder.st_dev & 0xFFFFu);
      legacySpec.parentFolder = static_cast<std::int32_t>(folder.st_ino & 0xFFFFFFFFu);
    }
    const std::string_view name = LastComponent(path).substr(0, 63);
    legacySpec.name[0] = static_cast<unsigned char>(name.size());
    std::memcpy(legacySpec.name + 1, name.data(), name.size());
    specCached = true;
  }
  return &legacySpec;
}

void* Sys_FileOpen(const char* path, bool write) {
  gIncompleteSaveCount = 0;
  if (path == nullptr || TextTooLong(path)) return nullptr;
  const char* stripped = StripPrefix(path);
  if (stripped == nullptr) return nullptr;
  FileSpec* spec = MakeFileSpec(stripped, true, nullptr, false);
  if (spec == nullptr) return nullptr;
  const int fd = OpenRegularFile(spec->fileRef.path, write);
  if (fd < 0) return nullptr;
  spec->accessRef = fd;
  spec->isOpen = true;
  ++_openFilesCount;
  return spec;
}

void* Sys_FileOpenOrCreate(const char* path, bool write, unsigned long fileType) {
  (void)fileType;  // new files get no type or creator code
  gIncompleteSaveCount = 0;
  if (void* existing = Sys_FileOpen(path, write)) return existing;
  if (!write) return nullptr;
  if (MakeFileSpec(path, false, nullptr, false) == nullptr) return nullptr;

  CreationPlace place;
  if (!FindCreationPlace(path, place) || !CreateEmptyFile(place.path)) return nullptr;
  void* handle = Sys_FileOpen(path, write);
  // A text such as "x:/d/new.psd" creates /d/new.psd but opens "x:/d/new.psd";
  // the call fails, and the empty file it made must not stay behind.
  if (handle == nullptr) unlink(place.path.c_str());
  return handle;
}

bool Sys_FileWriteTarget(const char* path, std::string& target) {
  target.clear();
  if (void* existing = Sys_FileOpen(path, true)) {
    target = static_cast<FileSpec*>(existing)->fileRef.path;
    Sys_FileClose(existing, false);
    return true;
  }
  // The checks Sys_FileOpenOrCreate makes before it creates the file.
  if (path == nullptr || TextTooLong(path) || MakeFileSpec(path, false, nullptr, false) == nullptr)
    return false;
  CreationPlace place;
  if (!FindCreationPlace(path, place)) return false;
  // Creation fails where anything, a dangling link included, has the name.
  struct stat info {};
  if (lstat(place.path.c_str(), &info) == 0 || errno != ENOENT) return false;
  // Sys_FileOpenOrCreate then opens the text itself; the file it created
  // must be the one the text names, or the call fails.
  const char* once = StripPrefix(path);
  const char* opened = once == nullptr ? nullptr : StripPrefix(once);
  if (opened == nullptr || LastComponent(opened) != std::string_view(place.name)) return false;
  struct stat createdIn {
  }, openedIn{};
  if (stat(place.folder.c_str(), &createdIn) != 0 || stat(ParentFolder(opened).c_str(), &openedIn) != 0 ||
      createdIn.st_dev != openedIn.st_dev || createdIn.st_ino != openedIn.st_ino) {
    return false;
  }
  target = place.path;
  return true;
}

int Sys_FileRead(void* file, void* buf, int count) {
  FileSpec* spec = OpenSpec(file);
  if (spec == nullptr || buf == nullptr || count <= 0) return 0;
  return ReadAll(spec->accessRef, static_cast<char*>(buf), count);
}

int Sys_FileReadReverse(void* file, void* buf, int count) {
  const int n = Sys_FileRead(file, buf, count);
  ReverseBytes(buf, n);
  return n;
}

int Sys_FileWrite(void* file, const void* buf, int count) {
  FileSpec* spec = OpenSpec(file);
  int written = 0;
  if (spec != nullptr && buf != nullptr && count > 0) {
    written = WriteAll(*spec, static_cast<const char*>(buf), count);
  }
  if (written < count) gIncompleteSaveCount = 1;
  return written;
}

int Sys_FileWriteReverse(void* file, void* buf, int count) {
  FileSpec* spec = OpenSpec(file);
  if (spec == nullptr || buf == nullptr || count <= 0) return 0;
  ReverseBytes(buf, count);
  const int written = WriteAll(*spec, static_cast<const char*>(buf), count);
  ReverseBytes(buf, count);
  return written;
}

int Sys_FileSeek(void* file, int offset, bool relative) {
  FileSpec* spec = OpenSpec(file);
  if (spec == nullptr) return -1;
  const off_t position = CurrentPosition(*spec);
  if (position < 0) return -1;
  const std::int64_t target = relative ? static_cast<std::int64_t>(position) + offset : offset;
  if (target < 0 || target > INT32_MAX) return -1;
  if (target == position) return static_cast<int>(target);
  // Growing a file opened read-only fails quietly; the position still moves.
  if (target > FileLength(*spec)) {
    SysFileSizeSignalHold hold;
    if (ftruncate(spec->accessRef, static_cast<off_t>(target)) != 0 && errno == EFBIG) hold.TakeBackRaised();
  }
  lseek(spec->accessRef, static_cast<off_t>(target), SEEK_SET);
  return static_cast<int>(target);
}

int Sys_FileGetPos(void* file) {
  FileSpec* spec = OpenSpec(file);
  if (spec == nullptr) return 0;
  return static_cast<int>(std::clamp<off_t>(CurrentPosition(*spec), 0, INT32_MAX));
}

int Sys_FileGetSize(void* file) {
  FileSpec* spec = OpenSpec(file);
  if (spec == nullptr) return 0;
  return static_cast<int>(std::min<off_t>(FileLength(*spec), INT32_MAX));
}

int Sys_SetEndOfFile(void* file) {
  FileSpec* spec = OpenSpec(file);
  if (spec == nullptr) return -1;
  const off_t position = CurrentPosition(*spec);
  if (position < 0) return -1;
  SysFileSizeSignalHold hold;
  if (ftruncate(spec->accessRef, position) != 0) {
    if (errno == EFBIG) hold.TakeBackRaised();
    return -1;
  }
  return 0;
}

void Sys_FileClose(void* file, bool truncate) {
  if (truncate) Sys_SetEndOfFile(file);
  FileSpec* spec = OpenSpec(file);
  if (spec == nullptr) return;
  // A POSIX close releases the descriptor even when it reports an error, so
  // the record is freed either way; keeping it would point later calls at a
  // descriptor the system may hand to another file. The failure (data that
  // may not have reached the file) is kept in gIncompleteSaveCount.
  if (close(spec->accessRef) != 0) gIncompleteSaveCount = 1;
  spec->accessRef = 0;
  spec->isOpen = false;
  --_openFilesCount;
}

bool Sys_FileAvialable(const char* path, bool write) {
  void* handle = Sys_FileOpen(path, write);
  if (handle == nullptr) return false;
  Sys_FileClose(handle, false);
  return true;
}

int Sys_FileDelete(const char* path) {
  if (!Sys_FileAvialable(path, false)) return 0;
  FileSpec own;
  if (MakeFileSpec(StripPrefix(path), true, &own, false) == nullptr) return -1;
  return unlink(own.fileRef.path) == 0 ? 0 : -1;
}

bool ExtructFileNameComponents(const char* path, char* out, bool wantDir, bool wantName, bool wantExt) {
  if (out == nullptr) return false;
  out[0] = '\0';
  if (path == nullptr) return false;
  const int n = static_cast<int>(strnlen(path, kMaxComponentPath + 1));
  if (n > kMaxComponentPath) return false;

  // Extension: a dot four bytes from the end, then up to three alphanumerics.
  char ext[4];
  int extLen = 0;
  int nameEnd = n - 1;  // last byte of the name, inclusive; -1 when there is none
  if (n > 3 && path[n - 4] == '.' && !STR_IsDelimiter(path[n - 1])) {
    ext[extLen++] = '.';
    for (int i = n - 3; i < n && STR_IsAlphaNumeic(path[i]); ++i) ext[extLen++] = path[i];
    nameEnd = n - 5;
  }

  // The name is split from its folder only in the "x:" form; position 0 is
  // not searched, so the prefix's first byte never ends a name.
  int start = 0;
  if (n >= 2 && path[1] == ':') {
    start = nameEnd;
    while (start > 0 && !STR_IsDelimiter(path[start])) --start;
  }

  int dirLen = 0;
  int nameBegin = 0;
  int nameLen = 0;
  if (start < nameEnd) {
    if (STR_IsDelimiter(path[start])) ++start;
    nameBegin = start;
    nameLen = nameEnd - start + 1;
    dirLen = start;
  } else {
    dirLen = nameEnd + 1;
  }

  char* w = out;
  if (wantDir) w = std::copy_n(path, dirLen, w);
  if (wantName) w = std::copy_n(path + nameBegin, nameLen, w);
  if (wantExt) w = std::copy_n(ext, extLen, w);
  *w = '\0';

  const int written = static_cast<int>(w - out);
  for (int i = (written >= 2 && out[1] == ':') ? 2 : 0; i < written; ++i) {
    if (out[i] == '\\' || out[i] == ':') out[i] = '/';
  }
  return !(wantDir && dirLen == 0) && !(wantName && nameLen == 0) && !(wantExt && extLen == 0);
}
