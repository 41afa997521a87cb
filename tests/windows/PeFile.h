// What a Windows DLL says of itself in its file: machine, kind, the names it
// exports and the DLLs it imports from, read from the PE headers, the export
// directory and the import descriptors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace petest {

struct PeFile {
    uint16_t machine = 0;         // 0x8664 for x86-64
    uint16_t characteristics = 0; // 0x2000: a DLL
    std::vector<std::string> exports;
    std::vector<std::string> imports; // DLL names as written in the file
    bool hasResources = false;        // a resource directory is present
};

// False, with the reason in `error`, when the file is not a PE32+ image that
// can be read through.
bool readPeFile(const std::string& path, PeFile& file, std::string& error);

} // namespace petest
