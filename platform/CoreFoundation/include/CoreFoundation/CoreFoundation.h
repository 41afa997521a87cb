/*
 * A small CoreFoundation-shaped layer for systems that have no CoreFoundation.
 *
 * It provides the few string, URL and bundle calls that are needed to find a
 * resource file inside a bundle directory (X.bundle/Contents/Resources/...),
 * with the same names, types and semantics as Apple's calls, so that code
 * written against CoreFoundation builds and behaves the same here.
 *
 * Objects are reference counted: every Create or Copy call hands out one
 * reference, CFRetain adds one, CFRelease drops one and frees the object at
 * zero. Unlike Apple's, CFRetain(NULL) returns NULL and CFRelease(NULL) does
 * nothing. No call throws; a failed allocation makes a call return NULL.
 * Allocator arguments are accepted and ignored.
 */
#ifndef VELMORAN_COREFOUNDATION_H
#define VELMORAN_COREFOUNDATION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char Boolean;
typedef unsigned char UInt8;
typedef long CFIndex;
typedef uint32_t CFStringEncoding;

typedef const void* CFTypeRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFURL* CFURLRef;
typedef struct __CFBundle* CFBundleRef;
typedef const struct __CFAllocator* CFAllocatorRef;

static const CFIndex kCFNotFound = -1;

/* The two supported encodings. */
enum { kCFStringEncodingMacRoman = 0, kCFStringEncodingUTF8 = 0x08000100 };

/* Only the POSIX style is supported; the others make the calls fail. */
typedef CFIndex CFURLPathStyle;
enum { kCFURLPOSIXPathStyle = 0, kCFURLHFSPathStyle = 1, kCFURLWindowsPathStyle = 2 };

/* The default allocator, NULL as on Apple's systems. */
extern const CFAllocatorRef kCFAllocatorDefault;

/* Adds a reference and returns the object (NULL for NULL). */
CFTypeRef CFRetain(CFTypeRef cf);
/* Drops a reference; frees the object when none is left. NULL is ignored. */
void CFRelease(CFTypeRef cf);
/* The current number of references (0 for NULL). */
CFIndex CFGetRetainCount(CFTypeRef cf);

/* A string made from a NUL-terminated C string. Mac OS Roman maps every byte
 * to its Unicode character; UTF-8 must be well formed. NULL on failure or for
 * any other encoding. */
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                      CFStringEncoding encoding);
/* The length in UTF-16 code units. */
CFIndex CFStringGetLength(CFStringRef theString);
/* Bytes needed at most for `length` UTF-16 units in the encoding, without the
 * NUL: three per unit in UTF-8, one in Mac OS Roman; kCFNotFound otherwise. */
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
/* Copies the string, NUL-terminated, into buffer. False (leaving an empty
 * string in a non-empty buffer) if it does not fit or cannot be encoded. */
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding);
/* The string's own NUL-terminated bytes in the encoding if it keeps them in
 * that form (always for UTF-8, for Mac OS Roman only if all ASCII), else NULL.
 * The pointer lives as long as the string. */
const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding);

/* A file URL for a POSIX path of bufLen bytes (up to a NUL, if any). A relative
 * path is taken against the current working directory; empty and "."
 * components are dropped. NULL for an empty path. */
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* buffer,
                                                 CFIndex bufLen, Boolean isDirectory);
/* The URL's path component as it appears in a file URL: percent-escaped
 * ("a b" gives "a%20b", non-ASCII bytes give %XX) and with a trailing '/' for a
 * directory. Not a path that can be opened as a file. */
CFStringRef CFURLCopyPath(CFURLRef anURL);
/* The plain file-system path: no escapes, no trailing '/' (except for "/").
 * NULL for a style other than POSIX or a path that is not UTF-8. */
CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle);

/* A bundle for a directory URL. NULL if the directory does not exist. */
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
/* The URL of the regular file <bundle>/Contents/Resources[/subDirName]/
 * resourceName[.resourceType], or NULL if there is none. resourceName and
 * resourceType are file names: one with a '/' or that is "." or ".." gives
 * NULL, as does a subDirName that is absolute or has a ".." component. */
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName,
                                 CFStringRef resourceType, CFStringRef subDirName);
/* The bundle's directory URL. */
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);

#ifdef __cplusplus
}
#endif

#endif
