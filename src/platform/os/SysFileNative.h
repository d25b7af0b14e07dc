#pragma once

#include <cstdint>
#include <string>

#include "platform/os/SysFile.h"

// What each system does for SysFile (SysFilePosix.cpp, SysFileWin.cpp),
// for SysFile.cpp alone: the checks of the arguments, the transfer loops
// and the last error are SysFile.cpp's. Each call returns 0 or the error
// number (an errno value, or ErrorNotRegularFile) that SysFile.cpp leaves
// as the last error.
namespace SysFile::Native {

// An empty system part, made before anything is opened with it.
Handle::TNativePtr New();

// Opens name (without a zero byte) into native as CreateFile says:
// disposition is never Invalid.
int Open(const std::string& name, unsigned access, unsigned share, Disposition disposition,
         Handle::TNative& native);
// Closes the file; native is freed afterwards, whatever this says.
int Close(Handle::TNative& native);

// One transfer at the current position (done: the bytes moved; 0 at end of
// file when reading), going on after a signal.
int Read(const Handle::TNative& native, char* data, uint32_t count, uint32_t& done);
int Write(const Handle::TNative& native, const char* data, uint32_t count, uint32_t& done);

int Seek(const Handle::TNative& native, int64_t offset, Origin origin, int64_t& position);
int Size(const Handle::TNative& native, int64_t& size);

// Names without a zero byte.
int Remove(const std::string& name);
int MakeDirectory(const std::string& path);
// true when an entry of exactly that name exists; the system's own error
// (errno, GetLastError) is left as it was.
bool Exists(const std::string& path);

} // namespace SysFile::Native
