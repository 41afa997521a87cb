/*
 * Decides from a file's type and ELF headers whether the system loader can be given it, and words
 * the reason when it cannot. checkModuleFile goes from cheap to detailed: the file type, the first
 * bytes, machine and word size, the full header, then how far the parts reach. Each step relies on
 * the ones before it, since the header structs fit only after byte order and class have matched
 * the host's. The file is read through one descriptor and is neither mapped nor run here.
 * regularOrMissing is the lighter test, for files that may be absent.
 */
#include "core/ModuleFile.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace mixhost {

namespace {

#if defined(__x86_64__)
constexpr int kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kHostMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int kHostMachine = EM_386;
#elif defined(__arm__)
constexpr int kHostMachine = EM_ARM;
#elif defined(__riscv)
constexpr int kHostMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr int kHostMachine = EM_PPC64;
#else
// An architecture outside the list gets the "no machine" value, so a module that names a real
// machine is refused.
constexpr int kHostMachine = EM_NONE;
#endif

#if defined(__LP64__)
// The word size is checked apart from the machine because one machine number can come in both: an
// x32 module says x86-64 but has 32-bit class.
constexpr unsigned char kHostClass = ELFCLASS64;
#else
constexpr unsigned char kHostClass = ELFCLASS32;
#endif

std::string machineName(int machine) {
    switch (machine) {
    case EM_X86_64:
        return "x86-64";
    case EM_AARCH64:
        return "AArch64";
    case EM_386:
        return "x86 (32-bit)";
    case EM_ARM:
        return "ARM (32-bit)";
    case EM_RISCV:
        return "RISC-V";
    case EM_PPC64:
        return "PowerPC 64";
    case EM_PPC:
        return "PowerPC";
    case EM_S390:
        return "IBM Z";
    case EM_MIPS:
        return "MIPS";
    case EM_LOONGARCH:
        return "LoongArch";
    default:
        return "the machine type " + std::to_string(machine);
    }
}

// "a FIFO", "a character device", ...
std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "no regular file";
}

// A short read counts as failure, so a caller never goes on with a half-filled struct. pread takes
// its own offset, so the order of reads does not matter.
bool readAt(int fd, void* to, size_t size, off_t at) {
    return pread(fd, to, size, at) == static_cast<ssize_t>(size);
}

} // namespace

// The string is static so that the returned pointer stays valid after the call.
const char* hostArchitecture() {
    static const std::string name = machineName(kHostMachine);
    return name.c_str();
}

bool regularOrMissing(const std::string& path, std::string& error) {
    struct stat info {};
    // Whatever makes stat fail counts as missing here, and `error` is then left untouched. stat
    // follows links, so a link to a regular file passes.
    if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return true;
    error = "'" + path + "' is " + kindOf(info.st_mode) + ", not a regular file; not opened";
    return false;
}

bool checkModuleFile(const std::string& path, std::string& error) {
    const std::string module = "the module '" + path + "' cannot be loaded: it";
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = module + " cannot be read (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error =
            module + " is " + kindOf(info.st_mode) + ", not a regular file, so it cannot be mapped";
        return false;
    }
    // Non-blocking, so that a file swapped for a FIFO since does not hang.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = module + " cannot be read (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    // Closes the descriptor on every return below, refusals included.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    // The path may have come to name another file between stat and open, so the type is asked
    // again of the file actually opened. This also refreshes st_size, which the bounds checks
    // below use.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = module + " is not a regular file, so it cannot be mapped";
        return false;
    }
    const unsigned long long size = static_cast<unsigned long long>(info.st_size);
    // 16 identification bytes plus 4 more: e_type at offset 16 and e_machine at 18. That is enough
    // to name the architecture before the header's class is known.
    unsigned char ident[EI_NIDENT + 4] = {};
    if (size < sizeof ident || !readAt(fd, ident, sizeof ident, 0) ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        error = module + " is not an ELF shared object (" + std::to_string(size) + " bytes)";
        return false;
    }
    // e_machine sits at the same place in both classes.
    Elf32_Half machine = 0;
    std::memcpy(&machine, ident + EI_NIDENT + 2, sizeof machine);
    if (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB) {
        error = module + " is not an ELF shared object (no byte order)";
        return false;
    }
    // True when the file's byte order is not the host's. The machine number is then turned round
    // so that the message can name it: a big-endian file for machine 22 (0x0016) reads as 0x1600
    // on a little-endian host and is swapped back to "IBM Z".
    const bool swapped =
        (ident[EI_DATA] == ELFDATA2MSB) != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
    if (swapped)
        machine = static_cast<Elf32_Half>((machine >> 8) | (machine << 8));
    // Foreign byte order is refused even if the machine number matches, because the fields below
    // are read in the host's order.
    if (machine != kHostMachine || swapped) {
        error = module + " is built for " + machineName(machine) + ", this host is " +
                hostArchitecture();
        return false;
    }
    // Must come before the header is read: the 32-bit and 64-bit structs place their fields
    // differently.
    if (ident[EI_CLASS] != kHostClass) {
        error = module + " is a " + (ident[EI_CLASS] == ELFCLASS32 ? "32" : "64") +
                "-bit module, this host is " + (kHostClass == ELFCLASS32 ? "32" : "64") + "-bit";
        return false;
    }
#if defined(__LP64__)
    using Header = Elf64_Ehdr;
    using Segment = Elf64_Phdr;
#else
    using Header = Elf32_Ehdr;
    using Segment = Elf32_Phdr;
#endif
    Header header{};
    if (size < sizeof header || !readAt(fd, &header, sizeof header, 0)) {
        error =
            module + " is cut short at " + std::to_string(size) + " bytes, less than its header";
        return false;
    }
    // An object file straight from the compiler, for example, ends here as "ELF type 1".
    if (header.e_type != ET_DYN) {
        error = module + " is not a shared object (ELF type " + std::to_string(header.e_type) + ")";
        return false;
    }
    // Every part the loader maps must be in the file: a page past its end
    // is a SIGBUS when touched.
    unsigned long long needed = static_cast<unsigned long long>(header.e_phoff) +
                                static_cast<unsigned long long>(header.e_phnum) * sizeof(Segment);
    // `needed` is the end of the program header table so far: 10 entries of 56 bytes at offset 64
    // end at byte 624. The entry size must match exactly because the table is read straight into
    // an array of Segment.
    if (header.e_phentsize != sizeof(Segment) || header.e_phnum == 0 || needed > size) {
        error = module + " is cut short or damaged: its program headers are not in its " +
                std::to_string(size) + " bytes";
        return false;
    }
    std::vector<Segment> segments(header.e_phnum);
    if (!readAt(fd, segments.data(), segments.size() * sizeof(Segment),
                static_cast<off_t>(header.e_phoff))) {
        error = module + " cannot be read (" + std::strerror(errno != 0 ? errno : EIO) + ")";
        return false;
    }
    // Raises `needed` to the furthest end of a segment. The size in the file counts, not the size
    // in memory, since the remainder is zero-filled and has no bytes in the file.
    for (const Segment& segment : segments)
        if (segment.p_type == PT_LOAD || segment.p_type == PT_DYNAMIC)
            needed = std::max(needed,
                              static_cast<unsigned long long>(segment.p_offset) + segment.p_filesz);
    // Loading does not need the section table, but it usually lies at the end of the file, so it
    // reveals a cut that left the segments whole. A file without one skips this.
    if (header.e_shnum > 0)
        needed = std::max(needed,
                          static_cast<unsigned long long>(header.e_shoff) +
                              static_cast<unsigned long long>(header.e_shnum) * header.e_shentsize);
    if (needed > size) {
        error = module + " is cut short at " + std::to_string(size) +
                " bytes: its parts reach to byte " + std::to_string(needed);
        return false;
    }
    return true;
}

} // namespace mixhost
