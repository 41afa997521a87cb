// Strings, file URLs and bundles over a bundle directory, with CoreFoundation's
// C interface. Every object starts with the same header (type tag and
// reference count), so CFRetain and CFRelease work on all of them.

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Kept at the start of each object, so that as() can tell what an untyped reference points to
// before casting it.
enum class Tag : uint32_t { String = 0x43465354, Url = 0x43465552, Bundle = 0x43464244 };

struct Header {
    Tag tag;
    // Atomic, so that threads retaining and releasing the same object do not lose a count.
    std::atomic<CFIndex> references;
};

} // namespace

// Each object is a standard-layout struct whose first member is the header, so
// a pointer to the object is also a pointer to its header.
struct __CFString {
    Header header;
    char* utf8;    // NUL-terminated, well-formed UTF-8
    size_t size;   // bytes, without the NUL
    // Counted once by newString, because the stored UTF-8 length does not give it directly.
    CFIndex units; // UTF-16 code units
};

struct __CFURL {
    Header header;
    char* path; // absolute, normalised, no trailing '/' except for "/"
    size_t size;
    // Affects only the trailing '/' that CFURLCopyPath adds; `path` itself is stored without one.
    bool isDirectory;
};

struct __CFBundle {
    Header header;
    CFURLRef url; // the bundle directory, owned
};

static_assert(std::is_standard_layout<__CFString>::value &&
                  std::is_standard_layout<__CFURL>::value &&
                  std::is_standard_layout<__CFBundle>::value,
              "objects must share their header's address");

extern "C" const CFAllocatorRef kCFAllocatorDefault = nullptr;

namespace {

// The count starts at 1, which is the reference the creating call hands to its caller.
template <class T> void initHeader(T* object, Tag tag) {
    object->header.tag = tag;
    object->header.references.store(1);
}

// Gives null for NULL and for an object of another kind, which callers turn into their own failure
// value. The tag is read through the pointer, so the pointer must refer to a live object.
template <class T> const T* as(CFTypeRef ref, Tag tag) {
    if (ref == nullptr || static_cast<const Header*>(ref)->tag != tag)
        return nullptr;
    return static_cast<const T*>(ref);
}

// A growable NUL-terminated byte buffer that reports allocation failure
// instead of throwing. Once an append fails, the buffer stays failed.
class Bytes {
public:
    Bytes() = default;
    // The buffer owns its block; a copy would delete the same block twice.
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    ~Bytes() { delete[] data_; }

    // `s` must not point into this buffer, because growing deletes the old block before the new
    // bytes are copied. Appending 0 bytes still allocates, so an empty string gets its NUL.
    bool append(const char* s, size_t n) {
        if (failed_)
            return false;
        // The extra byte is for the NUL. With 60 bytes held and 10 to add, 71 are needed, so a
        // capacity of 64 doubles to 128.
        if (size_ + n + 1 > capacity_) {
            size_t capacity = capacity_ ? capacity_ : 64;
            while (capacity < size_ + n + 1)
                capacity *= 2;
            char* grown = new (std::nothrow) char[capacity];
            if (grown == nullptr) {
                failed_ = true;
                return false;
            }
            if (size_ > 0)
                std::memcpy(grown, data_, size_);
            delete[] data_;
            data_ = grown;
            capacity_ = capacity;
        }
        if (n > 0)
            std::memcpy(data_ + size_, s, n);
        size_ += n;
        data_[size_] = '\0';
        return true;
    }
    bool append(char c) { return append(&c, 1); }
    // Also false for a buffer that was not appended to, so a caller for whom empty input is valid
    // has to test for that separately.
    bool ok() const { return !failed_ && data_ != nullptr; }
    const char* data() const { return data_ ? data_ : ""; }
    size_t size() const { return size_; }
    // The NUL for an empty buffer lets appendComponent see that a '/' is still needed.
    char last() const { return size_ ? data_[size_ - 1] : '\0'; }
    // Hands the NUL-terminated buffer over to the caller (delete[]).
    char* release() {
        // Leaves the buffer empty, so its destructor has nothing to delete and the block has one
        // owner.
        char* data = data_;
        data_ = nullptr;
        size_ = capacity_ = 0;
        return data;
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool failed_ = false;
};

// Mac OS Roman bytes 0x80..0xFF as Unicode code points; bytes below are ASCII.
const uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// Decodes one code point at s[i], advancing i. False for malformed input:
// truncated or overlong sequences, surrogates, values beyond U+10FFFF.
bool decodeUtf8(const unsigned char* s, size_t n, size_t& i, uint32_t& cp) {
    // The caller makes sure that i < n. On failure i stays where it was.
    unsigned char c = s[i];
    if (c < 0x80) {
        cp = c;
        ++i;
        return true;
    }
    // Starts from the four-byte form; the branches below narrow it for shorter ones. `minimum` is
    // the smallest value that needs the length, used to detect overlong forms.
    size_t extra = 3;
    uint32_t minimum = 0x10000;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        minimum = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        minimum = 0x800;
    } else if (c < 0xF0 || c > 0xF4) {
        return false;
    }
    // n - i counts the lead byte too, so a sequence with two continuation bytes needs at least
    // three bytes here.
    if (n - i <= extra)
        return false;
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
    // three continuation bytes.
    cp = c & (0x7F >> (extra + 1));
    for (size_t k = 1; k <= extra; ++k) {
        if ((s[i + k] & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // For example, E0 80 80 decodes to 0, which is below 0x800, and is rejected as overlong.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    i += extra + 1;
    return true;
}

// Takes code points up to U+FFFF. U+20AC, for example, becomes E2 82 AC.
bool appendUtf8(Bytes& out, uint32_t cp) {
    char b[3];
    if (cp < 0x80)
        return out.append(static_cast<char>(cp));
    if (cp < 0x800) {
        b[0] = static_cast<char>(0xC0 | (cp >> 6));
        b[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return out.append(b, 2);
    }
    // Every Mac OS Roman character lies in the Basic Multilingual Plane.
    b[0] = static_cast<char>(0xE0 | (cp >> 12));
    b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return out.append(b, 3);
}

// The Mac OS Roman byte for a code point, or -1 if it has none.
int macRomanByte(uint32_t cp) {
    if (cp < 0x80)
        return static_cast<int>(cp);
    // The position in the table gives the byte: U+00E9 is at index 14, so the result is 0x8E.
    for (int k = 0; k < 128; ++k)
        if (kMacRomanHigh[k] == cp)
            return 0x80 + k;
    return -1;
}

// A new string holding a copy of n bytes of UTF-8; NULL if they are malformed.
CFStringRef newString(const char* s, size_t n) {
    // Validates and counts in a first pass, before anything is allocated. Since strings are made
    // here, the other functions can rely on stored text being well formed.
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    CFIndex units = 0;
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        if (!decodeUtf8(bytes, n, i, cp))
            return nullptr;
        // A code point from U+10000 up takes a surrogate pair in UTF-16, so a four-byte character
        // counts as 2 units.
        units += cp >= 0x10000 ? 2 : 1;
    }
    Bytes copy;
    if (!copy.append(s, n))
        return nullptr;
    // If this fails, the copied bytes are still owned by `copy` and freed by its destructor.
    auto* str = new (std::nothrow) __CFString();
    if (str == nullptr)
        return nullptr;
    initHeader(str, Tag::String);
    str->size = n;
    str->units = units;
    // Ownership moves to the string only now, when nothing can fail any more.
    str->utf8 = copy.release();
    return str;
}

// Stores the path as given, without normalising it or checking that it is UTF-8. Callers must pass
// an absolute, already normalised path.
CFURLRef newUrl(const char* path, size_t n, bool isDirectory) {
    Bytes copy;
    if (!copy.append(path, n))
        return nullptr;
    auto* url = new (std::nothrow) __CFURL();
    if (url == nullptr)
        return nullptr;
    initHeader(url, Tag::Url);
    url->size = n;
    url->isDirectory = isDirectory;
    url->path = copy.release();
    return url;
}

// Appends '/' and a path component, without doubling a '/' already there.
bool appendComponent(Bytes& path, const char* s, size_t n) {
    // An empty buffer also gets the '/', so the first component "tmp" gives "/tmp". After the root
    // "/" no second one is added.
    if (path.last() != '/' && !path.append('/'))
        return false;
    return path.append(s, n);
}

bool appendCurrentDirectory(Bytes& out) {
    // The length of the directory's path is not known beforehand, so the buffer doubles from 256
    // to 65536 bytes as long as getcwd reports ERANGE.
    for (size_t size = 256; size <= 65536; size *= 2) {
        char* buffer = new (std::nothrow) char[size];
        if (buffer == nullptr)
            return false;
        bool got = getcwd(buffer, size) != nullptr;
        // errno is read before delete[] and append run, as later calls may change it.
        bool tooSmall = !got && errno == ERANGE;
        if (got)
            out.append(buffer, std::strlen(buffer));
        delete[] buffer;
        if (!tooSmall)
            return got && out.ok();
    }
    return false;
}

// True for a single path component that names an entry of its directory.
bool isFileName(const char* s, size_t n) {
    // `s` must be NUL-terminated at n, because strcmp ignores the length.
    return n > 0 && std::memchr(s, '/', n) == nullptr && std::strcmp(s, ".") != 0 &&
           std::strcmp(s, "..") != 0;
}

bool isUrlPathChar(unsigned char c) {
    // The test for 0 is needed because strchr also finds the terminating NUL of its list. '%' is
    // not in the list, so a literal percent sign becomes %25 and cannot be taken for an escape.
    return c != 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::strchr("-._~!$&'()*+,=:@/", c) != nullptr);
}

} // namespace

extern "C" {

CFTypeRef CFRetain(CFTypeRef cf) {
    if (cf != nullptr)
        const_cast<Header*>(static_cast<const Header*>(cf))->references.fetch_add(1);
    return cf;
}

void CFRelease(CFTypeRef cf) {
    if (cf == nullptr)
        return;
    auto* header = const_cast<Header*>(static_cast<const Header*>(cf));
    // fetch_sub returns the count before the drop, so just the caller that saw 1 goes on to free
    // the object.
    if (header->references.fetch_sub(1) != 1)
        return;
    // The structs have no destructors that free their buffers, so the tag selects the real type
    // and what has to be freed with it.
    switch (header->tag) {
    case Tag::String: {
        const auto* str = static_cast<const __CFString*>(cf);
        delete[] str->utf8;
        delete str;
        break;
    }
    case Tag::Url: {
        const auto* url = static_cast<const __CFURL*>(cf);
        delete[] url->path;
        delete url;
        break;
    }
    case Tag::Bundle: {
        const auto* bundle = static_cast<const __CFBundle*>(cf);
        // Drops the bundle's own reference; a URL handed out by CFBundleCopyBundleURL lives on
        // until its holder releases it.
        CFRelease(bundle->url);
        delete bundle;
        break;
    }
    }
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
    return cf ? static_cast<const Header*>(cf)->references.load() : 0;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
    if (cStr == nullptr)
        return nullptr;
    size_t n = std::strlen(cStr);
    if (encoding == kCFStringEncodingUTF8)
        return newString(cStr, n);
    if (encoding != kCFStringEncodingMacRoman)
        return nullptr;
    Bytes utf8;
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(cStr[i]);
        // The result is not tested here because a failed append makes the buffer stay failed, and
        // ok() shows it after the loop.
        appendUtf8(utf8, c < 0x80 ? c : kMacRomanHigh[c - 0x80]);
    }
    // Empty input appends nothing, so ok() would be false; the n == 0 test lets it become an empty
    // string.
    return n == 0 || utf8.ok() ? newString(utf8.data(), utf8.size()) : nullptr;
}

CFIndex CFStringGetLength(CFStringRef theString) {
    const auto* str = as<__CFString>(theString, Tag::String);
    return str ? str->units : 0;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    if (length < 0)
        return kCFNotFound;
    // The comparison comes before the multiplication so that length * 3 cannot overflow. Three
    // bytes per unit are enough, since a four-byte character counts as two units.
    if (encoding == kCFStringEncodingUTF8)
        return length <= LONG_MAX / 3 ? length * 3 : kCFNotFound;
    return encoding == kCFStringEncodingMacRoman ? length : kCFNotFound;
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
    const auto* str = as<__CFString>(theString, Tag::String);
    if (str == nullptr || buffer == nullptr || bufferSize <= 0)
        return false;
    const auto room = static_cast<size_t>(bufferSize);
    if (encoding == kCFStringEncodingUTF8) {
        // The NUL needs room too: a string of 5 bytes requires a buffer of at least 6.
        if (str->size >= room) {
            buffer[0] = '\0';
            return false;
        }
        std::memcpy(buffer, str->utf8, str->size + 1);
        return true;
    }
    if (encoding == kCFStringEncodingMacRoman) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(str->utf8);
        size_t out = 0;
        // `i` moves over the UTF-8 bytes inside decodeUtf8, while `out` counts the single bytes
        // written, so the two drift apart after a non-ASCII character.
        for (size_t i = 0; i < str->size; ++out) {
            uint32_t cp = 0;
            decodeUtf8(bytes, str->size, i, cp); // stored strings are well formed
            int b = macRomanByte(cp);
            // Keeps one byte free for the NUL: with room for 3, the third character fails.
            // Characters already written are dropped by emptying the buffer, so no partial text is
            // returned.
            if (b < 0 || out + 1 >= room) {
                buffer[0] = '\0';
                return false;
            }
            buffer[out] = static_cast<char>(b);
        }
        buffer[out] = '\0';
        return true;
    }
    buffer[0] = '\0';
    return false;
}

const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding) {
    const auto* str = as<__CFString>(theString, Tag::String);
    if (str == nullptr)
        return nullptr;
    if (encoding == kCFStringEncodingUTF8)
        return str->utf8;
    // Only an all-ASCII string has one byte per UTF-16 unit in UTF-8.
    bool ascii = str->size == static_cast<size_t>(str->units);
    return encoding == kCFStringEncodingMacRoman && ascii ? str->utf8 : nullptr;
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer,
                                                 CFIndex bufLen, Boolean isDirectory) {
    if (buffer == nullptr || bufLen <= 0)
        return nullptr;
    const auto* input = reinterpret_cast<const char*>(buffer);
    // The search is limited to bufLen because the input need not be NUL-terminated.
    const void* nul = std::memchr(input, '\0', static_cast<size_t>(bufLen));
    size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - input)
                   : static_cast<size_t>(bufLen);
    if (n == 0)
        return nullptr;

    Bytes joined;
    if (input[0] != '/' && !appendCurrentDirectory(joined))
        return nullptr;
    // Added even before an absolute path; the doubled '/' yields an empty component, which the
    // loop below drops.
    joined.append('/');
    joined.append(input, n);
    if (!joined.ok())
        return nullptr;

    Bytes path;
    const char* s = joined.data();
    // Rebuilds the path from its components: "/a//./b/" becomes "/a/b". A ".." component is kept
    // as it is, not resolved.
    for (size_t i = 0; i < joined.size();) {
        size_t end = i;
        while (end < joined.size() && s[end] != '/')
            ++end;
        size_t len = end - i;
        if (len > 0 && !(len == 1 && s[i] == '.'))
            appendComponent(path, s + i, len);
        i = end + 1;
    }
    // Paths made only of slashes and "." components leave nothing, which stands for the root
    // directory.
    if (path.size() == 0)
        path.append('/');
    return path.ok() ? newUrl(path.data(), path.size(), isDirectory != 0) : nullptr;
}

CFStringRef CFURLCopyPath(CFURLRef anURL) {
    const auto* url = as<__CFURL>(anURL, Tag::Url);
    if (url == nullptr)
        return nullptr;
    static const char kHex[] = "0123456789ABCDEF";
    Bytes escaped;
    for (size_t i = 0; i < url->size; ++i) {
        // Unsigned, so that c >> 4 stays within 0 to 15 as an index for bytes from 0x80 up.
        auto c = static_cast<unsigned char>(url->path[i]);
        if (isUrlPathChar(c)) {
            escaped.append(static_cast<char>(c));
        } else {
            const char code[3] = {'%', kHex[c >> 4], kHex[c & 0x0F]};
            escaped.append(code, 3);
        }
    }
    // The root already ends in '/', so it is not given a second one.
    if (url->isDirectory && escaped.last() != '/')
        escaped.append('/');
    return escaped.ok() ? newString(escaped.data(), escaped.size()) : nullptr;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) {
    const auto* url = as<__CFURL>(anURL, Tag::Url);
    if (url == nullptr || pathStyle != kCFURLPOSIXPathStyle)
        return nullptr;
    // The URL may hold bytes that are not UTF-8; newString rejects them, which gives the NULL
    // result.
    return newString(url->path, url->size);
}

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
    const auto* url = as<__CFURL>(bundleURL, Tag::Url);
    struct stat info;
    // The null test must come first, as stat reads url->path. stat follows symbolic links, so a
    // link to a directory is accepted.
    if (url == nullptr || stat(url->path, &info) != 0 || !S_ISDIR(info.st_mode))
        return nullptr;
    // Makes a separate URL marked as a directory even if the caller's was not, so its escaped path
    // ends in '/'.
    CFURLRef directory = newUrl(url->path, url->size, true);
    if (directory == nullptr)
        return nullptr;
    auto* bundle = new (std::nothrow) __CFBundle();
    if (bundle == nullptr) {
        // The bundle does not own the URL yet, so it has to be released by hand here.
        CFRelease(directory);
        return nullptr;
    }
    initHeader(bundle, Tag::Bundle);
    bundle->url = directory;
    return bundle;
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName,
                                 CFStringRef resourceType, CFStringRef subDirName) {
    const auto* b = as<__CFBundle>(bundle, Tag::Bundle);
    const auto* name = as<__CFString>(resourceName, Tag::String);
    const auto* type = as<__CFString>(resourceType, Tag::String);
    const auto* subDir = as<__CFString>(subDirName, Tag::String);
    // Only the bundle and the name are required; a null type or subdirectory means that this part
    // is left out of the path.
    if (b == nullptr || name == nullptr || !isFileName(name->utf8, name->size))
        return nullptr;

    const auto* root = as<__CFURL>(b->url, Tag::Url);
    Bytes path;
    path.append(root->path, root->size);
    // 18 is the length of "Contents/Resources", appended as one piece.
    appendComponent(path, "Contents/Resources", 18);
    if (subDir != nullptr) {
        const char* s = subDir->utf8;
        if (s[0] == '/')
            return nullptr;
        // Splits like the URL code above, but a ".." component ends the lookup. "img/./icons/"
        // adds "img" and "icons", while "img/../x" gives NULL.
        for (size_t i = 0; i < subDir->size;) {
            size_t end = i;
            while (end < subDir->size && s[end] != '/')
                ++end;
            size_t len = end - i;
            if (len == 2 && s[i] == '.' && s[i + 1] == '.')
                return nullptr;
            if (len > 0 && !(len == 1 && s[i] == '.'))
                appendComponent(path, s + i, len);
            i = end + 1;
        }
    }
    appendComponent(path, name->utf8, name->size);
    if (type != nullptr && type->size > 0) {
        // The type is an extension, with or without its leading dot.
        const char* ext = type->utf8[0] == '.' ? type->utf8 + 1 : type->utf8;
        // Both "png" and ".png" turn the name "a" into "a.png". A type of just "." leaves no
        // extension and gives NULL.
        size_t extSize = std::strlen(ext);
        if (extSize == 0 || std::memchr(ext, '/', extSize) != nullptr)
            return nullptr;
        path.append('.');
        path.append(ext, extSize);
    }

    struct stat info;
    // The appends above are not tested one by one; ok() catches a failure in any of them before
    // stat uses the path. A directory of the right name does not count as a resource.
    if (!path.ok() || stat(path.data(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    return newUrl(path.data(), path.size(), false);
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
    const auto* b = as<__CFBundle>(bundle, Tag::Bundle);
    // Hands out the stored URL with one more reference instead of a copy, so the caller has to
    // release it.
    return b ? static_cast<CFURLRef>(CFRetain(b->url)) : nullptr;
}

} // extern "C"
