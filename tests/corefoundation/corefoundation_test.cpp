/*
 * Tests a CoreFoundation library for strings, URLs, bundles and reference counts through its C
 * calls, mostly by running tables of inputs against expected results. Owned results go into a
 * smart pointer that releases them, and small helpers turn strings and URLs into std::string for
 * comparison. The last two groups of checks use raw references instead, because there the moment
 * of each release is what is tested. Bundle tests start from a fixture that builds a bundle on
 * disk first, with one file outside it that lookups must not reach.
 */
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include "TempDir.h"

// C linkage keeps the name unmangled, so a definition compiled as C links here. The UTF-8 test
// expects 3 for "a😀", a count in UTF-16 units.
extern "C" int cf_c_check_length(const char* utf8);

namespace {

namespace fs = std::filesystem;

// std::unique_ptr calls its deleter only for a non-null pointer, so an empty result from a failed
// call is never passed to CFRelease from here.
struct Release {
    void operator()(CFTypeRef ref) const { CFRelease(ref); }
};
// Takes over exactly one reference, so wrap only what a Create or Copy call returned; wrapping a
// borrowed pointer would release it once too often. The Ref types are already pointers, hence
// remove_pointer_t to get the pointee that unique_ptr expects.
template <class Ref> using CF = std::unique_ptr<std::remove_pointer_t<Ref>, Release>;

// The text goes over as a C string and so ends at its first NUL. Text the encoding rejects gives
// an empty pointer, which callers must test before use.
CF<CFStringRef> makeString(const std::string& text,
                           CFStringEncoding encoding = kCFStringEncodingUTF8) {
    return CF<CFStringRef>(CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), encoding));
}

// The length is passed separately, so a NUL inside the path still reaches the library; one row of
// the normalisation test depends on this.
CF<CFURLRef> makeUrl(const std::string& path, bool isDirectory) {
    return CF<CFURLRef>(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()),
        static_cast<CFIndex>(path.size()), isDirectory));
}

// The string as UTF-8, through a buffer of the largest size it may need.
std::string utf8(CFStringRef str) {
    // A marker instead of a crash lets a comparison print what went wrong, and lets a table row
    // expect a missing string.
    if (str == nullptr)
        return "<null>";
    // The maximum size leaves out the closing NUL, hence the 1 added: "abc" has 3 units, at most 9
    // bytes, so the buffer holds 10.
    std::vector<char> buffer(
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(str), kCFStringEncodingUTF8) + 1);
    if (!CFStringGetCString(str, buffer.data(), static_cast<CFIndex>(buffer.size()),
                            kCFStringEncodingUTF8))
        return "<no utf-8>";
    // Conversion from char* stops at the first NUL and so drops the unused end of the buffer.
    return buffer.data();
}

std::string copyPath(CFURLRef url) {
    CF<CFStringRef> path(CFURLCopyPath(url));
    return utf8(path.get());
}

// Gives "<null>" when the URL's bytes cannot be made into a string, while copyPath can still show
// the same URL in escaped form.
std::string fileSystemPath(CFURLRef url) {
    CF<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
    return utf8(path.get());
}

bool canOpen(const std::string& path) {
    // Read mode creates nothing, so probing a missing path leaves the folder as it was.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file != nullptr)
        std::fclose(file);
    return file != nullptr;
}

// A fresh temporary folder holding a bundle inside a folder whose name needs
// escaping in a URL:
//   <root>/Plug Ins 100% Ünïcødé/Velmoran.bundle/Contents/Info.plist
//   .../Contents/Resources/{noise_512_24.png, Ü.png, folder.png/, sub/inner.png}
//   <root>/secret
class BundleDir : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body. Without it an empty root would
        // turn the paths below into ones directly under "/".
        ASSERT_FALSE(temp.path().empty()) << "no temporary folder";
        root = temp.path();
        folder = root + "/Plug Ins 100% Ünïcødé";
        bundle = folder + "/Velmoran.bundle";
        resources = bundle + "/Contents/Resources";
        // Missing parents are created too, so this one call also makes the folder, the bundle,
        // Contents and Resources. It must come before the files, since std::ofstream creates no
        // directories. The folder named like an image is there for a lookup that must fail.
        fs::create_directories(resources + "/folder.png");
        fs::create_directories(resources + "/sub");
        for (const std::string& file :
             {bundle + "/Contents/Info.plist", resources + "/noise_512_24.png",
              resources + "/Ü.png", resources + "/sub/inner.png", root + "/secret"})
            std::ofstream(file) << "x";
    }
    // The URL is released on return while the bundle lives on, so the bundle has to keep its own
    // hold on it.
    CF<CFBundleRef> makeBundle() {
        CF<CFURLRef> url = makeUrl(bundle, true);
        return CF<CFBundleRef>(CFBundleCreate(kCFAllocatorDefault, url.get()));
    }

    // gtest builds a new fixture object for each test, so no test sees files left by another.
    gltest::TempDir temp;
    std::string root, folder, bundle, resources;
};

TEST_F(BundleDir, CopyPathEscapesWhileFileSystemPathStaysPlain) {
    struct Case {
        std::string name;
        bool isDirectory;
        std::string escaped;
    };
    // Escaping works byte by byte on the UTF-8 form: Ü is C3 9C and becomes %C3%9C, and the
    // percent sign itself becomes %25. The second row holds characters that must be escaped, the
    // third punctuation that must stay.
    const Case cases[] = {
        {"Plug Ins 100% Ünïcødé", true, "Plug%20Ins%20100%25%20%C3%9Cn%C3%AFc%C3%B8d%C3%A9/"},
        {"a;b?c#d[e]\"<>\\^`{|}", false, "a%3Bb%3Fc%23d%5Be%5D%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"keep-._~!$&'()*+,=:@", false, "keep-._~!$&'()*+,=:@"},
    };
    // The temporary folder's own path may need escaping, so its escaped form is taken from the
    // library and used as the prefix below.
    CF<CFURLRef> rootUrl = makeUrl(root, true);
    const std::string escapedRoot = copyPath(rootUrl.get());
    // The closing slash comes from the directory flag. The expected value below relies on it,
    // joining the two parts without a separator.
    ASSERT_EQ(escapedRoot.back(), '/');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CF<CFURLRef> url = makeUrl(root + "/" + c.name, c.isDirectory);
        ASSERT_TRUE(url);
        EXPECT_EQ(copyPath(url.get()), escapedRoot + c.escaped);
        EXPECT_EQ(fileSystemPath(url.get()), root + "/" + c.name);
    }
}

TEST(CFURL, PathsAreMadeAbsoluteAndNormalised) {
    char cwdBuffer[4096];
    ASSERT_NE(getcwd(cwdBuffer, sizeof cwdBuffer), nullptr);
    const std::string cwd = cwdBuffer;
    struct Case {
        std::string input;
        bool isDirectory;
        std::string fileSystemPath;
        // Only the end is compared, because the working directory in front of a relative path may
        // itself contain escaped characters.
        std::string pathSuffix; // the end of the escaped path
    };
    // "./a//b/" loses the dot and the doubled slash; its escaped path keeps a final slash because
    // the flag says directory, whereas "/tmp/./x//" is flagged as a file and loses it. The
    // explicit length 7 keeps the NUL in the string, and the path must end there. The byte FF is
    // not valid UTF-8, so no file system string exists, yet it can still be escaped.
    const Case cases[] = {
        {"rel/x.png", false, cwd + "/rel/x.png", "/rel/x.png"},
        {"./a//b/", true, cwd + "/a/b", "/a/b/"},
        {"/", true, "/", "/"},
        {"/tmp/./x//", false, "/tmp/x", "/tmp/x"},
        {std::string("/x\0junk", 7), false, "/x", "/x"},
        {"/\xFF", false, "<null>", "/%FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        CF<CFURLRef> url = makeUrl(c.input, c.isDirectory);
        ASSERT_TRUE(url);
        EXPECT_EQ(fileSystemPath(url.get()), c.fileSystemPath);
        const std::string path = copyPath(url.get());
        // Guards the subtraction below, which would wrap round for a shorter path and make substr
        // throw.
        ASSERT_GE(path.size(), c.pathSuffix.size());
        EXPECT_EQ(path.substr(path.size() - c.pathSuffix.size()), c.pathSuffix);
    }

    EXPECT_EQ(CFURLCreateFromFileSystemRepresentation(nullptr, nullptr, 4, false), nullptr);
    EXPECT_FALSE(makeUrl("", false));
    CF<CFURLRef> url = makeUrl("/tmp", true);
    EXPECT_EQ(CFURLCopyFileSystemPath(url.get(), kCFURLHFSPathStyle), nullptr);
}

TEST_F(BundleDir, BundleNeedsAnExistingDirectory) {
    // The flag wrongly says file. The bundle must still be created, and its own URL must end in a
    // slash as a directory's does.
    CF<CFURLRef> url = makeUrl(bundle, false);
    CF<CFBundleRef> b(CFBundleCreate(kCFAllocatorDefault, url.get()));
    ASSERT_TRUE(b);
    CF<CFURLRef> bundleUrl(CFBundleCopyBundleURL(b.get()));
    EXPECT_EQ(fileSystemPath(bundleUrl.get()), bundle);
    EXPECT_EQ(copyPath(bundleUrl.get()).back(), '/');

    // Here the flag wrongly says directory, for a path that does not exist and for a plain file;
    // what is on disk must decide.
    for (const std::string& path : {root + "/missing.bundle", root + "/secret"}) {
        SCOPED_TRACE(path);
        CF<CFURLRef> other = makeUrl(path, true);
        EXPECT_EQ(CFBundleCreate(kCFAllocatorDefault, other.get()), nullptr);
    }
    EXPECT_EQ(CFBundleCreate(kCFAllocatorDefault, nullptr), nullptr);
}

TEST_F(BundleDir, ResourceLookup) {
    struct Case {
        const char* name;
        const char* type;
        const char* subDir;
        // Applies to the name alone; type and subDir are made as UTF-8.
        CFStringEncoding encoding;
        const char* found; // below Resources, or null when the lookup must fail
    };
    const CFStringEncoding roman = kCFStringEncodingMacRoman;
    const CFStringEncoding utf8Enc = kCFStringEncodingUTF8;
    // The byte 86 is Ü in Mac Roman and must find a file whose name was written in UTF-8. Several
    // failing rows point at things that do exist, such as sub/inner.png or the Info.plist one
    // level up: a name may not contain a path, and no argument may lead out of Resources.
    // folder.png fails because it is a directory.
    const Case cases[] = {
        {"noise_512_24.png", nullptr, nullptr, roman, "noise_512_24.png"},
        {"noise_512_24", "png", nullptr, roman, "noise_512_24.png"},
        {"noise_512_24", ".png", nullptr, roman, "noise_512_24.png"},
        {"\x86.png", nullptr, nullptr, roman, "Ü.png"},
        {"Ü.png", nullptr, nullptr, utf8Enc, "Ü.png"},
        {"inner.png", nullptr, "sub", roman, "sub/inner.png"},
        {"missing.png", nullptr, nullptr, roman, nullptr},
        {"folder.png", nullptr, nullptr, roman, nullptr},
        {"sub/inner.png", nullptr, nullptr, roman, nullptr},
        {"../Info.plist", nullptr, nullptr, roman, nullptr},
        {"Info.plist", nullptr, "..", roman, nullptr},
        {"secret", nullptr, "sub/../../../../..", roman, nullptr},
        {"secret", nullptr, "/", roman, nullptr},
        {"Info", "/../../Info.plist", nullptr, roman, nullptr},
        {"..", nullptr, nullptr, roman, nullptr},
        {".", nullptr, nullptr, roman, nullptr},
        {"", nullptr, nullptr, roman, nullptr},
    };
    CF<CFBundleRef> b = makeBundle();
    ASSERT_TRUE(b);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + (c.type ? c.type : "-") + " / " +
                     (c.subDir ? c.subDir : "-"));
        CF<CFStringRef> name = makeString(c.name, c.encoding);
        // An empty pointer's get() passes null, which stands for an argument left out.
        CF<CFStringRef> type = c.type ? makeString(c.type) : nullptr;
        CF<CFStringRef> subDir = c.subDir ? makeString(c.subDir) : nullptr;
        CF<CFURLRef> url(CFBundleCopyResourceURL(b.get(), name.get(), type.get(), subDir.get()));
        if (c.found == nullptr) {
            EXPECT_FALSE(url);
            continue;
        }
        ASSERT_TRUE(url);
        const std::string path = fileSystemPath(url.get());
        EXPECT_EQ(path, resources + "/" + c.found);
        EXPECT_TRUE(canOpen(path));
        // The escaped form names no file: the folder's name has changed.
        EXPECT_FALSE(canOpen(copyPath(url.get())));
    }
    EXPECT_EQ(CFBundleCopyResourceURL(b.get(), nullptr, nullptr, nullptr), nullptr);
    // A name that would be found, so that only the null bundle can be the reason for failure.
    CF<CFStringRef> name = makeString("noise_512_24.png");
    EXPECT_EQ(CFBundleCopyResourceURL(nullptr, name.get(), nullptr, nullptr), nullptr);
}

TEST(CFString, Utf8IsValidatedAndMeasuredInUtf16Units) {
    struct Case {
        const char* text;
        CFIndex length; // -1: rejected
    };
    // Characters above U+FFFF take two UTF-16 units, so "a😀b" counts 1 + 2 + 1 = 4. The rejected
    // rows cover a lead byte without its continuation, a stray continuation byte, overlong forms,
    // an encoded surrogate, a value above U+10FFFF, a byte UTF-8 never uses and a sequence cut
    // short.
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"ä", 1},
        {"€", 1},
        {"😀", 2},
        {"a😀b", 4},
        {"\xC3", -1},
        {"a\x80", -1},
        {"\xC0\xAF", -1},
        {"\xE0\x80\xAF", -1},
        {"\xED\xA0\x80", -1},
        {"\xF4\x90\x80\x80", -1},
        {"\xFF", -1},
        {"\xE2\x82", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CF<CFStringRef> str = makeString(c.text);
        if (c.length < 0) {
            EXPECT_FALSE(str);
            continue;
        }
        ASSERT_TRUE(str);
        EXPECT_EQ(CFStringGetLength(str.get()), c.length);
        EXPECT_EQ(utf8(str.get()), c.text);
    }
    EXPECT_EQ(cf_c_check_length("a😀"), 3);
    // The text is valid, so the refusal can come only from the encoding value.
    EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, "abc", 0x0600), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, nullptr, kCFStringEncodingUTF8),
              nullptr);
}

TEST(CFString, MacRomanHighBytesBecomeTheirUnicodeCharacters) {
    struct Case {
        unsigned char byte;
        const char* utf8;
    };
    const Case cases[] = {
        {0x41, "A"},      {0x80, "Ä"}, {0x8A, "ä"},      {0x9F, "ü"},      {0xA5, "•"}, {0xA7, "ß"},
        {0xCA, "\u00A0"}, {0xDB, "€"}, {0xDE, "\uFB01"}, {0xF0, "\uF8FF"}, {0xFF, "ˇ"},
    };
    for (const Case& c : cases) {
        // Cast so that the trace shows a number, not a raw character.
        SCOPED_TRACE(static_cast<int>(c.byte));
        const char roman[2] = {static_cast<char>(c.byte), '\0'};
        CF<CFStringRef> str = makeString(roman, kCFStringEncodingMacRoman);
        ASSERT_TRUE(str);
        EXPECT_EQ(CFStringGetLength(str.get()), 1);
        EXPECT_EQ(utf8(str.get()), c.utf8);
    }

    // Every byte survives the trip to UTF-8 and back, so no two bytes share a
    // character.
    std::string all;
    // Starts at 1 because a zero byte would end the C string, which leaves 255 characters.
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    CF<CFStringRef> roman = makeString(all, kCFStringEncodingMacRoman);
    ASSERT_TRUE(roman);
    EXPECT_EQ(CFStringGetLength(roman.get()), 255);
    CF<CFStringRef> fromUtf8 = makeString(utf8(roman.get()));
    ASSERT_TRUE(fromUtf8);
    // An exact fit: 255 bytes and the NUL.
    char back[256];
    ASSERT_TRUE(CFStringGetCString(fromUtf8.get(), back, sizeof back, kCFStringEncodingMacRoman));
    EXPECT_EQ(std::string(back), all);
}

TEST(CFString, GetCStringNeedsRoomForEveryByteAndTheNul) {
    struct Case {
        const char* text;
        CFStringEncoding encoding;
        CFIndex size;
        const char* expected; // null: must fail
    };
    const CFStringEncoding u8 = kCFStringEncodingUTF8;
    const CFStringEncoding roman = kCFStringEncodingMacRoman;
    // "ä" takes two bytes in UTF-8, so it needs a size of 3, but one byte in Mac Roman, where "aä"
    // fits in 3. The last two rows have ample room, so they must fail for the character or the
    // encoding.
    const Case cases[] = {
        {"abc", u8, 3, nullptr},
        {"abc", u8, 4, "abc"},
        {"ä", u8, 2, nullptr},
        {"ä", u8, 3, "ä"},
        {"", u8, 1, ""},
        {"abc", u8, 0, nullptr},
        {"aä", roman, 2, nullptr},
        {"aä", roman, 3, "a\x8A"},
        {"a中", roman, 16, nullptr},
        {"abc", 0x0600, 16, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.size));
        CF<CFStringRef> str = makeString(c.text);
        ASSERT_TRUE(str);
        // One byte more than the call is told about, filled with a marker that must survive.
        std::vector<char> buffer(static_cast<size_t>(c.size) + 1, '#');
        const bool ok = CFStringGetCString(str.get(), buffer.data(), c.size, c.encoding);
        EXPECT_EQ(ok, c.expected != nullptr);
        if (ok) {
            EXPECT_STREQ(buffer.data(), c.expected);
        } else if (c.size > 0) {
            // A failed call must leave an empty string, not a partial one. With size 0 there is no
            // room even for the NUL, so nothing is checked.
            EXPECT_EQ(buffer[0], '\0');
        }
        EXPECT_EQ(buffer[static_cast<size_t>(c.size)], '#'); // nothing written past the end
    }
}

TEST(CFString, CStringPtrAndMaximumSize) {
    CF<CFStringRef> ascii = makeString("abc");
    CF<CFStringRef> accented = makeString("äb");
    // The pointer is borrowed from the string: it is not released, and it is used only while the
    // string lives.
    EXPECT_STREQ(CFStringGetCStringPtr(ascii.get(), kCFStringEncodingUTF8), "abc");
    EXPECT_STREQ(CFStringGetCStringPtr(ascii.get(), kCFStringEncodingMacRoman), "abc");
    EXPECT_STREQ(CFStringGetCStringPtr(accented.get(), kCFStringEncodingUTF8), "äb");
    // ASCII bytes are the same in both encodings, but "ä" is not, so the text that serves as UTF-8
    // cannot serve here.
    EXPECT_EQ(CFStringGetCStringPtr(accented.get(), kCFStringEncodingMacRoman), nullptr);

    // Three bytes per UTF-16 unit is enough: a surrogate pair needs four bytes for its two units.
    // The NUL is not counted.
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(4, kCFStringEncodingUTF8), 12);
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(4, kCFStringEncodingMacRoman), 4);
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(4, 0x0600), kCFNotFound);
}

// Under AddressSanitizer a premature free shows as a use after free and a
// missing one as a leak.
TEST(CFRefCount, RetainAndReleasePairUp) {
    CFStringRef str = CFStringCreateWithCString(kCFAllocatorDefault, "abc", kCFStringEncodingUTF8);
    ASSERT_NE(str, nullptr);
    EXPECT_EQ(CFGetRetainCount(str), 1);
    EXPECT_EQ(CFRetain(str), str);
    EXPECT_EQ(CFGetRetainCount(str), 2);
    CFRelease(str);
    EXPECT_EQ(CFGetRetainCount(str), 1);
    EXPECT_EQ(CFStringGetLength(str), 3);
    CFRelease(str);

    // Null must be accepted by all three calls: releasing it does nothing, retaining it returns
    // null and its count is 0.
    CFRelease(nullptr);
    EXPECT_EQ(CFRetain(nullptr), nullptr);
    EXPECT_EQ(CFGetRetainCount(nullptr), 0);
}

TEST_F(BundleDir, ObjectsOutliveThoseTheyCameFrom) {
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bundle.c_str()),
        static_cast<CFIndex>(bundle.size()), true);
    CFBundleRef b = CFBundleCreate(kCFAllocatorDefault, url);
    // Released before the bundle is used, so everything below works only if the bundle holds its
    // own reference.
    CFRelease(url);
    ASSERT_NE(b, nullptr);
    CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, "noise_512_24.png",
                                                 kCFStringEncodingMacRoman);
    CFURLRef resource = CFBundleCopyResourceURL(b, name, nullptr, nullptr);
    CFRelease(name);
    CFURLRef bundleUrl = CFBundleCopyBundleURL(b);
    EXPECT_EQ(CFGetRetainCount(bundleUrl), 2); // the bundle's and ours
    // The bundle goes first while both URLs obtained from it are still held. The count falling
    // from 2 to 1 shows that it gave up its reference, and the paths read afterwards show that the
    // URLs do not depend on it.
    CFRelease(b);
    EXPECT_EQ(CFGetRetainCount(bundleUrl), 1);
    EXPECT_EQ(fileSystemPath(bundleUrl), bundle);
    EXPECT_EQ(fileSystemPath(resource), resources + "/noise_512_24.png");
    CFRelease(bundleUrl);
    CFRelease(resource);
}

} // namespace
