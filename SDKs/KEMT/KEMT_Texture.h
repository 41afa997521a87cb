// A 2D texture made from a picture file among the plug-in bundle's resources,
// decoded with stb_image and uploaded with a full chain of mipmaps. Sampling
// parameters stay at OpenGL's defaults (repeat, linear, mipmapped).
//
// Same pattern as KEMT::Shader: init(), create(), clean().
#pragma once

#include <climits>
#include <cstdlib>
#include <string>

#include <stb/stb_image.h>

#include "KEMT_GL.h"

#if !defined(_WIN32)
#include <CoreFoundation/CoreFoundation.h>
#endif

namespace KEMT {

#if defined(_WIN32)

// The bytes of resource `name`, of the raw-data kind (RCDATA), among the
// resources built into `module`. They stay where they are, in the loaded
// module, for as long as it is loaded: nothing is to be released.
inline bool findModuleResource(HINSTANCE module, const std::string& name, const stbi_uc*& bytes,
                               int& size) {
    const HRSRC resource = FindResourceA(module, name.c_str(), MAKEINTRESOURCEA(10) /* RCDATA */);
    if (resource == nullptr)
        return false;
    const DWORD length = SizeofResource(module, resource);
    const HGLOBAL loaded = LoadResource(module, resource);
    if (loaded == nullptr || length == 0 || length > static_cast<DWORD>(INT_MAX))
        return false;
    const void* data = LockResource(loaded);
    if (data == nullptr)
        return false;
    bytes = static_cast<const stbi_uc*>(data);
    size = static_cast<int>(length);
    return true;
}

#else

// The file-system path of resource `name` inside `bundle`, as UTF-8. The URL
// that the bundle hands out is turned into a plain path (no URL escapes), so a
// bundle installed under a folder with spaces, '%' or non-ASCII letters loads.
// Every object obtained is released on the way out.
inline bool copyResourcePath(CFBundleRef bundle, const std::string& name, std::string& path) {
    CFStringRef resourceName =
        CFStringCreateWithCString(kCFAllocatorDefault, name.c_str(), kCFStringEncodingMacRoman);
    if (resourceName == nullptr)
        return false;
    CFURLRef url = CFBundleCopyResourceURL(bundle, resourceName, nullptr, nullptr);
    CFRelease(resourceName);
    if (url == nullptr)
        return false;
    CFStringRef fileSystemPath = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    CFRelease(url);
    if (fileSystemPath == nullptr)
        return false;
    const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(fileSystemPath),
                                                           kCFStringEncodingUTF8) +
                         1;
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
    const bool converted =
        text != nullptr && CFStringGetCString(fileSystemPath, text, size, kCFStringEncodingUTF8);
    CFRelease(fileSystemPath);
    if (converted)
        path.assign(text);
    std::free(text);
    return converted;
}

#endif

// For the life of the object, the context reads pixels handed to OpenGL as
// rows of `rowBytes` bytes, one after the other without gaps, from client
// memory. OpenGL reads them through the context's unpack state, which the host
// may have left set: a bound unpack buffer (which would turn the pointer into
// an offset), rows padded to an alignment that the rows do not follow, a row
// length of its own, skipped rows or pixels. Each of these that would not read
// the rows as given is set on construction and put back to the host's own
// value on destruction; the others are not touched.
class ScopedTightUnpack {
public:
    explicit ScopedTightUnpack(unsigned long rowBytes) {
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer_);
        if (unpackBuffer_ != 0)
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        for (PixelStore& store : stores_) {
            glGetIntegerv(store.name, &store.host);
            if (store.name == GL_UNPACK_ALIGNMENT)
                store.changed =
                    store.host > 1 && rowBytes % static_cast<unsigned long>(store.host) != 0;
            else
                store.changed = store.host != store.tight;
            if (store.changed)
                glPixelStorei(store.name, store.tight);
        }
    }
    ~ScopedTightUnpack() {
        for (const PixelStore& store : stores_)
            if (store.changed)
                glPixelStorei(store.name, store.host);
        if (unpackBuffer_ != 0)
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer_));
    }
    ScopedTightUnpack(const ScopedTightUnpack&) = delete;
    ScopedTightUnpack& operator=(const ScopedTightUnpack&) = delete;

private:
    struct PixelStore {
        GLenum name;
        GLint tight; // the value that reads the rows as given
        GLint host;
        bool changed;
    };
    GLint unpackBuffer_ = 0;
    PixelStore stores_[4] = {{GL_UNPACK_ALIGNMENT, 1, 4, false},
                             {GL_UNPACK_ROW_LENGTH, 0, 0, false},
                             {GL_UNPACK_SKIP_ROWS, 0, 0, false},
                             {GL_UNPACK_SKIP_PIXELS, 0, 0, false}};
};

class Texture {
public:
    Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    virtual ~Texture() { clean(); }

    void init() {
        if (initialized)
            clean();
        initialized = true;
    }

#if defined(_WIN32)
    // Loads resource `name` built into `module`, the DLL's own HINSTANCE;
    // without a module, `name` is opened as a file path (UTF-8). The
    // picture's bottom row becomes the texture's first row.
    bool create(const std::string& name, HINSTANCE module) {
        if (!initialized || textureId != 0)
            return false;
        const stbi_uc* bytes = nullptr;
        int size = 0;
        if (module != nullptr && !findModuleResource(module, name, bytes, size))
            return false;
        stbi_set_flip_vertically_on_load(1);
        int width = 0;
        int height = 0;
        int channels = 0;
        stbi_uc* pixels = module != nullptr
                              ? stbi_load_from_memory(bytes, size, &width, &height, &channels, 0)
                              : stbi_load(name.c_str(), &width, &height, &channels, 0);
        return createFromDecoded(pixels, width, height, channels);
    }
#else
    // Loads resource `name` of `bundle`; without a bundle, `name` is opened as
    // a file path. The picture's bottom row becomes the texture's first row.
    bool create(const std::string& name, CFBundleRef bundle) {
        if (!initialized || textureId != 0)
            return false;
        std::string path = name;
        if (bundle != nullptr && !copyResourcePath(bundle, name, path))
            return false;
        stbi_set_flip_vertically_on_load(1);
        int width = 0;
        int height = 0;
        int channels = 0;
        stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 0);
        return createFromDecoded(pixels, width, height, channels);
    }
#endif

    // Uploads rows of width * channels bytes, one after the other without
    // gaps. Three channels give GL_RGB, four GL_RGBA; others are refused.
    bool create(const unsigned char* pixels, unsigned int width, unsigned int height,
                unsigned int channels) {
        if (!initialized || textureId != 0)
            return false;
        GLenum format = 0;
        if (channels == 4)
            format = GL_RGBA;
        else if (channels == 3)
            format = GL_RGB;
        else
            return false;
        // An empty picture, or a size OpenGL cannot hold, would only raise an
        // error and leave an empty texture behind: refuse it instead.
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        if (width == 0 || height == 0 || width > static_cast<unsigned int>(maxSize) ||
            height > static_cast<unsigned int>(maxSize))
            return false;

        glGenTextures(1, &textureId);
        glBindTexture(GL_TEXTURE_2D, textureId);
        {
            const ScopedTightUnpack unpack(static_cast<unsigned long>(width) * channels);
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), static_cast<GLsizei>(width),
                         static_cast<GLsizei>(height), 0, format, GL_UNSIGNED_BYTE, pixels);
        }
        glGenerateMipmap(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        return true;
    }

    void clean() {
        initialized = false;
        glDeleteTextures(1, &textureId);
        textureId = 0;
    }

    bool initialized = false;
    GLuint textureId = 0;

private:
    // Uploads what the decoder gave (nothing, when it failed) and frees it.
    bool createFromDecoded(stbi_uc* pixels, int width, int height, int channels) {
        if (pixels == nullptr)
            return false;
        const bool created =
            create(pixels, static_cast<unsigned int>(width), static_cast<unsigned int>(height),
                   static_cast<unsigned int>(channels));
        stbi_image_free(pixels);
        return created;
    }
};

} // namespace KEMT
