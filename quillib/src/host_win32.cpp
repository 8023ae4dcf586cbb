// The host layer on Windows: the C runtime's descriptor calls, the system's
// file handles where the runtime cannot answer, and errno by value.
#include "host.hpp"

#include <quil/errors.hpp>

#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quil {

// Every file in binary mode: bytes 10, 13 and 26 pass unchanged.
const host_open_flags host_flags = {_O_RDONLY, _O_WRONLY, _O_RDWR,  _O_APPEND,
                                    _O_CREAT,  _O_EXCL,   _O_TRUNC, _O_BINARY};

// The runtime keeps a descriptor whose close failed.
const bool host_failed_close_releases = false;

int host_open(const char *path, int oflag) { return _open(path, oflag, _S_IREAD | _S_IWRITE); }
int host_close(int fd) { return _close(fd); }
int host_read(int fd, void *buf, int size) { return _read(fd, buf, static_cast<unsigned>(size)); }
int host_write(int fd, const void *data, int size) {
  return _write(fd, data, static_cast<unsigned>(size));
}
// The 32-bit msvcrt's _lseek hands back positions past 2 GiB cut to 32 bits
// (a file of 5 GiB "ends" at 1 GiB). Such a seek fails here as it does in
// the current Windows runtime: EINVAL, and the position stays where it was.
long host_seek(int fd, long offset, int whence) {
  const __int64 before = _lseeki64(fd, 0, SEEK_CUR);
  if (before == -1) return -1;
  const __int64 pos = _lseeki64(fd, offset, whence);
  if (pos == -1) return -1;
  if (pos > LONG_MAX) {
    _lseeki64(fd, before, SEEK_SET);
    errno = EINVAL;
    return -1;
  }
  return static_cast<long>(pos);
}
int host_remove(const char *path) { return std::remove(path); }

int host_same_file(int fd, const char *path) {
  // The runtime's stat has no inode numbers, and its st_dev is 0 for a
  // descriptor but the drive number for a path, so only the volume and file
  // index of the system's handles can decide.
  struct _stat a, b;
  if (_fstat(fd, &a) != 0 || _stat(path, &b) != 0) return -1;
  // Both exist; if the system cannot say which files they are, the answer
  // stays open rather than "different".
  BY_HANDLE_FILE_INFORMATION fa, fb;
  HANDLE ha = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (ha == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(ha, &fa)) return -2;
  HANDLE hb = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (hb == INVALID_HANDLE_VALUE) return -2;
  const bool ok = GetFileInformationByHandle(hb, &fb) != 0;
  CloseHandle(hb);
  if (!ok) return -2;
  return fa.dwVolumeSerialNumber == fb.dwVolumeSerialNumber &&
                 fa.nFileIndexHigh == fb.nFileIndexHigh && fa.nFileIndexLow == fb.nFileIndexLow
             ? 1
             : 0;
}

namespace {
// The runtime's errno values are the keys of the table itself: 0 to 42, with
// 15, 26, 35 and 37 unassigned.
struct by_value {
  int codes[43];
  constexpr by_value() : codes() {
    for (int &c : codes)
      c = unknown_error;
#define QUIL_BY_VALUE(code, name, win, msg)                                                        \
  if (win >= 0) codes[win] = code;
#define QUIL_BY_VALUE_U(code, win, msg)                                                            \
  if (win >= 0) codes[win] = code;
    QUIL_ERROR_CODES(QUIL_BY_VALUE, QUIL_BY_VALUE_U)
#undef QUIL_BY_VALUE
#undef QUIL_BY_VALUE_U
  }
};
constexpr by_value errno_map;
} // namespace

int host_error_code(int e) {
  return static_cast<unsigned>(e) > 42u ? unknown_error : errno_map.codes[e];
}

} // namespace quil
