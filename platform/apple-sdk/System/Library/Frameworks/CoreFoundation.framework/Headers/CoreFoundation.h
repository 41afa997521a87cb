/* Stand-in SDK: the part of CoreFoundation that this project's code calls
 * (types, strings, URLs, bundles), declarations only, with macOS's types and
 * values. As the framework's umbrella header does, it brings in the COM
 * header, whose result codes differ from Windows' codes of the same names. */
#ifndef STANDIN_COREFOUNDATION_H
#define STANDIN_COREFOUNDATION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the types and C functions through which callers make strings and URLs, open a bundle
   and find files in it. The usual path runs from a path's bytes to a URL, from that to a bundle,
   then to a resource's URL and back to a path. Objects are opaque pointers with reference counts:
   what a Create or Copy call returns is the caller's to release. */
typedef unsigned char Boolean;
typedef unsigned char UInt8;
typedef unsigned short UInt16;
typedef unsigned int UInt32;
/* HRESULT is built on this type, so it must be declared before the COM header is included at the
   end. */
typedef signed int SInt32;
typedef signed long CFIndex;
typedef unsigned long CFOptionFlags;
/* Any of the object references converts to this without a cast, which lets CFRetain and CFRelease
   take them all. */
typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFURL* CFURLRef;
typedef struct __CFBundle* CFBundleRef;
typedef struct __CFDictionary* CFMutableDictionaryRef;
typedef const struct __CFDictionary* CFDictionaryRef;

extern const CFAllocatorRef kCFAllocatorDefault;
CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);

typedef UInt32 CFStringEncoding;
enum {
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
};
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text,
                                      CFStringEncoding encoding);
CFIndex CFStringGetLength(CFStringRef string);
/* The result leaves out the terminating NUL, so a buffer for CFStringGetCString needs one byte
   more. */
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex size,
                           CFStringEncoding encoding);

typedef CFIndex CFURLPathStyle;
enum {
    kCFURLPOSIXPathStyle = 0,
    kCFURLWindowsPathStyle = 2,
};
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* path,
                                                 CFIndex length, Boolean isDirectory);
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style);
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                         CFIndex size);

CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef name, CFStringRef type,
                                 CFStringRef subfolder);
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
/* A Get call: the dictionary stays the bundle's, and the caller must not release it unless it has
   retained it. */
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);

#ifdef __cplusplus
}
#endif

#include <CoreFoundation/CFPlugInCOM.h>

#endif
