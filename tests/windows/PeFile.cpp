/*
 * Reads a 64-bit PE image into memory and pulls out its machine type, characteristics, exported
 * names, imported DLL names and whether it has resources. The headers are checked first, then the
 * section table is loaded into the reader, because the export and import tables are given as
 * virtual addresses that only the sections can turn into file offsets. Reads go through bounds
 * checks, so a truncated file ends in false with a message in error. Results are appended as they
 * are found, so the caller should pass a fresh PeFile and ignore its contents after a failure.
 */
#include "PeFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace petest {

namespace {

struct Section {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawOffset;
    uint32_t rawSize;
};

class Reader {
public:
    explicit Reader(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    bool u16(size_t at, uint16_t& v) const { return read(at, &v, 2); }
    bool u32(size_t at, uint32_t& v) const { return read(at, &v, 4); }
    // A NUL-terminated name at a file offset.
    bool name(size_t at, std::string& text) const {
        text.clear();
        for (size_t i = at; i < bytes_.size(); ++i) {
            // Running off the end of the file without meeting a NUL gives false, though text then
            // holds the bytes collected so far.
            if (bytes_[i] == 0)
                return true;
            text.push_back(static_cast<char>(bytes_[i]));
        }
        return false;
    }
    // The file offset of a relative virtual address, through the sections.
    bool offsetOf(uint32_t rva, size_t& at) const {
        for (const Section& s : sections) {
            const uint32_t size = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
            // An address past rawSize lies in the part of a section that the loader fills with
            // zeros, so it has no file offset and is refused. With virtualAddress 0x1000 and
            // rawOffset 0x400, address 0x1010 becomes offset 0x410.
            if (rva >= s.virtualAddress && rva - s.virtualAddress < size &&
                rva - s.virtualAddress < s.rawSize) {
                at = s.rawOffset + (rva - s.virtualAddress);
                return at < bytes_.size();
            }
        }
        return false;
    }

    // Must be filled before offsetOf() is called; with no sections every lookup fails.
    std::vector<Section> sections;

private:
    // Little-endian fields, as PE files and x86 hosts have them.
    bool read(size_t at, void* out, size_t size) const {
        // Comparing the remaining bytes with size, instead of at + size with the length, cannot
        // wrap around for a huge offset.
        if (at > bytes_.size() || bytes_.size() - at < size)
            return false;
        std::memcpy(out, bytes_.data() + at, size);
        return true;
    }
    std::vector<unsigned char> bytes_;
};

} // namespace

bool readPeFile(const std::string& path, PeFile& file, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    Reader r(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}));
    uint16_t mz = 0;
    uint32_t pe = 0;
    uint32_t signature = 0;
    // The short-circuit order matters: the offset stored at 0x3C is used only once the MZ mark has
    // been seen.
    if (!r.u16(0, mz) || mz != 0x5A4D || !r.u32(0x3C, pe) || !r.u32(pe, signature) ||
        signature != 0x00004550) {
        error = "not a PE file";
        return false;
    }
    const size_t coff = pe + 4;
    uint16_t sectionCount = 0;
    uint16_t optionalSize = 0;
    uint16_t magic = 0;
    if (!r.u16(coff, file.machine) || !r.u16(coff + 2, sectionCount) ||
        !r.u16(coff + 16, optionalSize) || !r.u16(coff + 18, file.characteristics) ||
        !r.u16(coff + 20, magic) || magic != 0x20B) {
        error = "not a PE32+ image";
        return false;
    }
    const size_t optional = coff + 20;
    const size_t directories = optional + 112; // PE32+: the data directories start here
    uint32_t exportRva = 0;
    uint32_t importRva = 0;
    uint32_t resourceRva = 0;
    // Each directory entry is 8 bytes, an address and a size; only the address is read, and 0
    // means the table is absent.
    if (!r.u32(directories + 0 * 8, exportRva) || !r.u32(directories + 1 * 8, importRva) ||
        !r.u32(directories + 2 * 8, resourceRva)) {
        error = "no data directories";
        return false;
    }
    file.hasResources = resourceRva != 0;
    // The optional header's length comes from the file, so the section table is found even if the
    // number of data directories varies.
    const size_t sectionTable = optional + optionalSize;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        Section s{};
        const size_t at = sectionTable + i * 40u;
        if (!r.u32(at + 8, s.virtualSize) || !r.u32(at + 12, s.virtualAddress) ||
            !r.u32(at + 16, s.rawSize) || !r.u32(at + 20, s.rawOffset)) {
            error = "a section header is cut short";
            return false;
        }
        r.sections.push_back(s);
    }

    if (exportRva != 0) {
        size_t at = 0;
        uint32_t count = 0;
        uint32_t namesRva = 0;
        // Offset 24 holds the number of names and offset 32 the address of the name table.
        // Functions exported by ordinal alone have no entry there and are not listed.
        if (!r.offsetOf(exportRva, at) || !r.u32(at + 24, count) || !r.u32(at + 32, namesRva)) {
            error = "the export directory cannot be read";
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            size_t names = 0;
            size_t nameAt = 0;
            uint32_t nameRva = 0;
            std::string name;
            if (!r.offsetOf(namesRva, names) || !r.u32(names + 4u * i, nameRva) ||
                !r.offsetOf(nameRva, nameAt) || !r.name(nameAt, name)) {
                error = "an export's name cannot be read";
                return false;
            }
            file.exports.push_back(name);
        }
    }
    if (importRva != 0) {
        size_t at = 0;
        if (!r.offsetOf(importRva, at)) {
            error = "the import directory cannot be read";
            return false;
        }
        // 20-byte descriptors, ended by one of zeros; the name is at 12.
        for (;; at += 20) {
            uint32_t nameRva = 0;
            uint32_t thunks = 0;
            // A table without its closing descriptor does not loop for ever: at grows by 20 each
            // time until a read passes the end of the file or a name fails to resolve.
            if (!r.u32(at + 12, nameRva) || !r.u32(at + 16, thunks)) {
                error = "an import descriptor is cut short";
                return false;
            }
            if (nameRva == 0 && thunks == 0)
                break;
            size_t nameAt = 0;
            std::string name;
            if (!r.offsetOf(nameRva, nameAt) || !r.name(nameAt, name)) {
                error = "an imported DLL's name cannot be read";
                return false;
            }
            file.imports.push_back(name);
        }
    }
    return true;
}

} // namespace petest
