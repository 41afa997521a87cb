// What the host checks in a plug-in's module file before it asks the system
// to load it: that it is a regular file that can be mapped whole, an ELF
// shared object for this machine's architecture. The loader itself would
// block on a FIFO, read for ever from a device, or die of SIGBUS on a file
// cut short; and for another architecture it only says that the file cannot
// be found.
#pragma once

#include <map>
#include <string>

namespace mixhost {

// "x86-64", "AArch64", ...: the architecture this host is built for.
const char* hostArchitecture();

// False and the reason ("the module 'X' is built for AArch64, this host is
// x86-64") when the file at `path` cannot be loaded as this host's module.
// Opens nothing that is not a regular file.
bool checkModuleFile(const std::string& path, std::string& error);

// False and the reason when `path` exists and is not a regular file (a FIFO,
// a device, a folder): such a file is never opened. True when it is a
// regular file or missing.
bool regularOrMissing(const std::string& path, std::string& error);

#if defined(_WIN32)
// The strings of a DLL's version resource ("ProductName", "FileVersion",
// ...), in its first language; false when it has none.
bool readVersionStrings(const std::string& path, std::map<std::string, std::string>& values);
#endif

} // namespace mixhost
