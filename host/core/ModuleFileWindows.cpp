// What the host checks in a plug-in DLL before it asks Windows to load it: a
// regular file, a PE image for this machine's architecture, and a DLL. The
// loader itself answers a DLL of another architecture or a damaged file with
// a dialog on some systems, and with an unhelpful code on all.
#include "core/ModuleFile.h"

#include "base/LeanWindows.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/OutputFile.h"

namespace mixhost {

namespace {

#if defined(__x86_64__) || defined(_M_X64)
constexpr WORD kHostMachine = IMAGE_FILE_MACHINE_AMD64;
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr WORD kHostMachine = 0xAA64; // IMAGE_FILE_MACHINE_ARM64
#else
constexpr WORD kHostMachine = IMAGE_FILE_MACHINE_I386;
#endif

// A machine outside the list is shown in decimal, so 0x0200 becomes "machine 512".
std::string machineName(WORD machine) {
    switch (machine) {
    case IMAGE_FILE_MACHINE_AMD64:
        return "x86-64";
    case 0xAA64:
        return "ARM64";
    case IMAGE_FILE_MACHINE_I386:
        return "x86 (32-bit)";
    case IMAGE_FILE_MACHINE_ARMNT:
        return "ARM (32-bit)";
    default:
        return "machine " + std::to_string(machine);
    }
}

std::string kindOf(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return "a folder";
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0)
        return "a device";
    return "not a regular file";
}

// The handle closed whatever way the check ends.
struct FileHandle {
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, hence this test. A copy of
    // the struct would close the same handle twice, so keep it to one owner.
    HANDLE handle;
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

// Seeks from the start of the file each time, so reads do not depend on one another. ReadFile
// succeeds with fewer bytes at the end of a file, which is why the count is compared too.
bool readAt(HANDLE file, void* to, DWORD size, LONGLONG at) {
    LARGE_INTEGER position;
    position.QuadPart = at;
    DWORD read = 0;
    return SetFilePointerEx(file, position, nullptr, FILE_BEGIN) &&
           ReadFile(file, to, size, &read, nullptr) && read == size;
}

} // namespace

const char* hostArchitecture() {
    static const std::string name = machineName(kHostMachine);
    return name.c_str();
}

// Attributes that cannot be read, for whatever reason, count as missing: the result is true and
// `error` stays untouched.
bool regularOrMissing(const std::string& path, std::string& error) {
    const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0)
        return true;
    error = "'" + path + "' is " + kindOf(attributes) + ", not a regular file; not opened";
    return false;
}

// Opens the file first and asks everything of that one handle, so all the answers concern the same
// file. Sharing is for reading only, which keeps others from opening it for writing meanwhile. A
// folder already fails at CreateFileW, as these flags do not open folders.
bool checkModuleFile(const std::string& path, std::string& error) {
    const std::string module = "the module '" + path + "' cannot be loaded: it";
    const FileHandle file{CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) {
        error = module + " cannot be read (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // CreateFileW also opens things such as consoles and pipes; those have another file type and
    // stop here.
    if (GetFileType(file.handle) != FILE_TYPE_DISK) {
        error = module + " is not a regular file";
        return false;
    }
    LARGE_INTEGER size{};
    (void)GetFileSizeEx(file.handle, &size);
    IMAGE_DOS_HEADER dos{};
    // The size is compared first, so a file shorter than the DOS header is refused without being
    // read.
    if (size.QuadPart < static_cast<LONGLONG>(sizeof dos) ||
        !readAt(file.handle, &dos, sizeof dos, 0) || dos.e_magic != IMAGE_DOS_SIGNATURE) {
        error = module + " is not a Windows DLL (" + std::to_string(size.QuadPart) + " bytes)";
        return false;
    }
    DWORD signature = 0;
    IMAGE_FILE_HEADER header{};
    // e_lfanew is a signed offset taken from the file, so it is checked before it is used. The
    // signature and file header take 4 + 20 bytes: with an offset of 248 the file must have at
    // least 272. The sum is made in 64 bits, so a huge offset cannot wrap round.
    if (dos.e_lfanew <= 0 ||
        dos.e_lfanew + static_cast<LONGLONG>(sizeof signature + sizeof header) > size.QuadPart ||
        !readAt(file.handle, &signature, sizeof signature, dos.e_lfanew) ||
        signature != IMAGE_NT_SIGNATURE ||
        !readAt(file.handle, &header, sizeof header, dos.e_lfanew + sizeof signature)) {
        error = module + " is cut short or damaged: it has no PE header";
        return false;
    }
    // The file header has the same layout in 32-bit and 64-bit images, so the machine can be read
    // before the word size is known. A program for another architecture is reported for its
    // architecture, not for being a program.
    if (header.Machine != kHostMachine) {
        error = module + " is built for " + machineName(header.Machine) + ", this host is " +
                hostArchitecture();
        return false;
    }
    if ((header.Characteristics & IMAGE_FILE_DLL) == 0) {
        error = module + " is a program, not a DLL";
        return false;
    }
    return true;
}

// Adds the strings it finds to `values` and leaves entries already there under other keys. True
// means that a language table was found, even if none of the strings was.
bool readVersionStrings(const std::string& path, std::map<std::string, std::string>& values) {
    const std::wstring wide = widePath(path);
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &unused);
    if (size == 0)
        return false;
    // Holds the whole resource. The pointers VerQueryValueW gives back point into this block, so
    // they are valid only while it lives.
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(wide.c_str(), 0, size, data.data()))
        return false;
    // Mirrors one entry of the Translation table, two 16-bit words in this order.
    struct Language {
        WORD language;
        WORD codePage;
    };
    Language* languages = nullptr;
    UINT length = 0;
    // For this table the length is in bytes, so one smaller than an entry means there is no
    // language to read.
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&languages), &length) ||
        length < sizeof(Language))
        return false;
    for (const char* key : {"OriginalFilename", "ProductName", "CompanyName", "FileVersion",
                            "ProductVersion", "FileDescription"}) {
        wchar_t query[128];
        // The strings lie under the language and code page as eight hex digits: 0x0409 and 0x04B0
        // give \StringFileInfo\040904b0\ProductName.
        std::swprintf(query, sizeof query / sizeof query[0], L"\\StringFileInfo\\%04x%04x\\%hs",
                      languages[0].language, languages[0].codePage, key);
        wchar_t* value = nullptr;
        UINT chars = 0;
        // A string that is missing or has no length gets no entry, so a caller can tell it by the
        // absent key.
        if (VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&value), &chars) &&
            value != nullptr && chars > 0)
            values[key] = utf8FromWide(value);
    }
    return true;
}

} // namespace mixhost
