// Host interface for video transition plug-ins of the mixing host, version 8.
//
// A plug-in module exports one factory, DllGetClassObject. The host passes the
// plug-in class and interface identifiers and receives an object that derives
// from IMixPluginVideoTransition8. Before calling into the object the host sets
// the host members of IMixPlugin8; the plug-in only reads them.
//
// The layouts below are part of the binary contract between host and plug-in,
// which may be built with different compilers. They are pinned with
// static_assert at the end of this header:
//  - the object: its table pointer first, then the six host members;
//  - the operations' table, in one slot order on each platform: on Windows the
//    order of MSVC's ABI, whatever the compiler (see IMixPlugin8);
//  - the identifier record: the platform's 16-byte GUID on Windows, 24 bytes
//    (a 64-bit Data1 and four bytes of padding) on macOS and Linux.
//
// Only C headers are included, so the header also serves a host built without
// a C++ library. It can be included before or after <windows.h> and
// CoreFoundation, which define HRESULT and the S_/E_ result macros too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define MIX_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define MIX_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// A compiler that targets Windows without MSVC's C++ ABI (GCC, or clang for a
// MinGW target) lays a virtual destructor out in two slots of the operations'
// table; MSVC's ABI gives it one. See IMixPlugin8.
#if defined(_WIN32) && !defined(_MSC_VER)
#define MIX_PLUGIN_EMULATES_MSVC_DESTRUCTOR 1
#else
#define MIX_PLUGIN_EMULATES_MSVC_DESTRUCTOR 0
#endif

#if defined(_WIN32)
// The plug-in's own module as the host hands it over: the DLL's HINSTANCE
// (the same type as <windows.h>'s HINSTANCE).
struct HINSTANCE__;
typedef HINSTANCE__* TMixModuleHandle;
#else
// The plug-in's own bundle, as the host hands it over. On macOS this is the
// CoreFoundation bundle type; elsewhere the CoreFoundation-shaped layer
// declares the same opaque type.
typedef struct __CFBundle* CFBundleRef;
typedef CFBundleRef TMixModuleHandle;
#endif

// Result code of every host-facing operation: 32 bits, signed, the type the
// platform's own headers give it (Windows: long; macOS: SInt32, that is int).
#if defined(_WIN32)
#ifndef _HRESULT_DEFINED
#define _HRESULT_DEFINED
typedef long HRESULT;
#endif
#else
typedef int32_t HRESULT;
#endif

// The host interface's result codes under names of its own. Windows' headers
// define S_OK and the E_ codes as macros with these same values, but
// CoreFoundation's COM header gives its E_ codes other values, so the
// interface itself only uses these names.
constexpr HRESULT MIX_S_OK = 0;
constexpr HRESULT MIX_S_FALSE = 1;
constexpr HRESULT MIX_E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT MIX_E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT MIX_E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
// What the factory returns when it refuses an identifier: all 32 bits set.
constexpr HRESULT MIX_CLASS_REFUSED = -1;

// The customary names, where no platform header has defined them already.
#ifndef S_OK
constexpr HRESULT S_OK = MIX_S_OK;
#endif
#ifndef S_FALSE
constexpr HRESULT S_FALSE = MIX_S_FALSE;
#endif
#ifndef E_NOTIMPL
constexpr HRESULT E_NOTIMPL = MIX_E_NOTIMPL;
#endif
#ifndef E_POINTER
constexpr HRESULT E_POINTER = MIX_E_POINTER;
#endif
#ifndef E_OUTOFMEMORY
constexpr HRESULT E_OUTOFMEMORY = MIX_E_OUTOFMEMORY;
#endif

// Class and interface identifier, compared whole by the factory.
#if defined(_WIN32)
// The platform's GUID, 16 bytes: what a Windows host passes.
struct TMixGUID {
    unsigned long Data1; // 32 bits on Windows
    unsigned short Data2;
    unsigned short Data3;
    unsigned char Data4[8];
};

constexpr TMixGUID CLSID_MixPlugin8 = {
    0xED8A8D87u, 0xF4F9, 0x4DCD, {0xBD, 0x24, 0x29, 0x14, 0x12, 0xE9, 0x3B, 0x60}};
constexpr TMixGUID IID_IMixPluginVideoTransition8 = {
    0x2F350983u, 0xF88F, 0x429C, {0x87, 0x75, 0x62, 0x87, 0x68, 0x7D, 0xE0, 0xD7}};
#else
// 24 bytes: Data1 in a 64-bit field and four bytes of padding, the upper half
// of Data1 and the padding included in the comparison.
struct TMixGUID {
    uint64_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
    uint8_t padding[4];
};

constexpr TMixGUID CLSID_MixPlugin8 = {
    0xED8A8D87u, 0xF4F9, 0x4DCD, {0xBD, 0x24, 0x29, 0x14, 0x12, 0xE9, 0x3B, 0x60}, {0, 0, 0, 0}};
constexpr TMixGUID IID_IMixPluginVideoTransition8 = {
    0x2F350983u, 0xF88F, 0x429C, {0x87, 0x75, 0x62, 0x87, 0x68, 0x7D, 0xE0, 0xD7}, {0, 0, 0, 0}};
#endif

// One corner of a deck's quad as the host hands it out; a deck is four
// consecutive records. The colour word's top eight bits are the deck's level.
struct TVertex {
    float x;
    float y;
    float z;        // the host's
    uint32_t color; // 0xAARRGGBB: alpha in the top eight bits
    float tu;       // the host's
    float tv;       // the host's
};

// What the plug-in tells about itself; it fills name and author only.
struct TMixPluginInfo8 {
    const char* PluginName;
    const char* Author;
    const char* Description;
    const char* Version;
    uint32_t Flags;
    uint32_t Reserved[7];
};

// A custom user interface the plug-in may offer; transitions offer none.
struct TMixPluginInterface8 {
    uint32_t Type;
    const char* Description;
    void* Handle;
    uint32_t Reserved[4];
};

// Parameter kinds understood by RegisterParameter.
enum TMixParameterKind : int {
    MIX_PARAM_BUTTON = 1,
    MIX_PARAM_SWITCH = 2,
    MIX_PARAM_SLIDER = 3,
};

// Services of the host reached through the object behind HostCallbacks.
// RegisterParameter is the fourth operation of its table.
class IMixHostCallbacks8 {
public:
    virtual HRESULT GetHostVersion(int* version) = 0;
    virtual HRESULT GetOutputSize(int* width, int* height) = 0;
    virtual HRESULT RequestRedraw() = 0;
    // The host keeps *value at the parameter's value from now on.
    virtual HRESULT RegisterParameter(int* value, int kind, int id, const char* name,
                                      const char* shortName, float defaultValue) = 0;

protected:
    ~IMixHostCallbacks8() = default;
};

// Deck services: plain functions, called without an object. Decks are 1 and 2.
typedef TVertex* (*TMixGetDeckVertices)(int deck);
typedef HRESULT (*TMixRenderDeck)(int deck, TVertex* vertices);
typedef HRESULT (*TMixGetDeckTexture)(int reserved, int deck, unsigned int* textureName);

// The operations' slots, in order:
//   0 OnLoad, 1 OnGetPluginInfo, 2 Release, 3 the destructor,
//   4 OnParameter, 5 OnGetParameterString, 6 OnGetUserInterface,
//   and IMixPluginVideoTransition8's 7 OnDraw, 8 OnDeviceInit, 9 OnDeviceClose.
//
// The destructor's slot differs between ABIs. MSVC's ABI gives a virtual
// destructor one slot, a "scalar deleting destructor" that takes a flag word
// (bit 0 set: give the memory back as well) and returns the object's address.
// GCC's ABI (macOS, Linux, and MinGW on Windows) gives it two slots, the
// complete and the deleting destructor, which moves every later operation one
// slot on. A Windows host is built with MSVC, so where a compiler without
// MSVC's ABI builds for Windows, slot 3 is declared as a function that does
// what MSVC's scalar deleting destructor does, and the real virtual
// destructor comes after the host's slots, in IMixPluginVideoTransition8.
// A compiler with MSVC's ABI, and every compiler on macOS and Linux, see an
// ordinary virtual destructor in slot 3.
class IMixPlugin8 {
public:
    virtual HRESULT OnLoad() = 0;
    virtual HRESULT OnGetPluginInfo(TMixPluginInfo8* info) = 0;
    virtual HRESULT Release() = 0;
#if MIX_PLUGIN_EMULATES_MSVC_DESTRUCTOR
    // Slot 3 as MSVC's ABI has it; implemented where the real destructor is.
    virtual void* MixScalarDeletingDestructor(unsigned int flags) = 0;
#else
    virtual ~IMixPlugin8() = default;
#endif
    virtual HRESULT OnParameter(int /*id*/) {
        return MIX_S_OK;
    }
    virtual HRESULT OnGetParameterString(int /*id*/, char* /*text*/, int /*size*/) {
        return MIX_E_NOTIMPL;
    }
    virtual HRESULT OnGetUserInterface(TMixPluginInterface8* /*ui*/) {
        return MIX_E_NOTIMPL;
    }

    // Host members: set by the host, never written by the plug-in.
    TMixModuleHandle moduleHandle;
    IMixHostCallbacks8* HostCallbacks;
    TMixGetDeckVertices GetDeckVertices;
    TMixRenderDeck RenderDeck;
    void* reservedHostMember;
    TMixGetDeckTexture GetDeckTexture;

#if MIX_PLUGIN_EMULATES_MSVC_DESTRUCTOR
protected:
    // Objects are destroyed through slot 3 or a derived interface's virtual
    // destructor, never as a bare IMixPlugin8.
    ~IMixPlugin8() = default;
#endif
};

class IMixPluginVideoTransition8 : public IMixPlugin8 {
public:
    virtual HRESULT OnDraw(float crossfader) = 0;
    virtual HRESULT OnDeviceInit() = 0;
    virtual HRESULT OnDeviceClose() = 0;

#if MIX_PLUGIN_EMULATES_MSVC_DESTRUCTOR
    // After the host's slots, so that it moves none of them.
    virtual ~IMixPluginVideoTransition8() = default;

    // MSVC's scalar deleting destructor: destroys the whole object through
    // the virtual destructor and, with bit 0 of `flags`, frees it the way
    // `delete` does. Returns the object's address, as MSVC's does.
    void* MixScalarDeletingDestructor(unsigned int flags) final {
        if ((flags & 1u) != 0)
            delete this;
        else
            this->~IMixPluginVideoTransition8();
        return this;
    }
#endif
};

// The factory every plug-in module exports under this plain C name.
typedef HRESULT (*TMixDllGetClassObject)(const TMixGUID* classId, const TMixGUID* interfaceId,
                                         void** object);

// --- the binary contract, checked where the header is compiled ---------------

#if defined(_WIN32)
static_assert(sizeof(TMixGUID) == 16, "identifier records are the platform's 16-byte GUID");
static_assert(offsetof(TMixGUID, Data2) == 4 && offsetof(TMixGUID, Data3) == 6 &&
                  offsetof(TMixGUID, Data4) == 8,
              "identifier record layout");
#else
static_assert(sizeof(TMixGUID) == 24, "identifier records are 24 bytes");
static_assert(offsetof(TMixGUID, Data2) == 8 && offsetof(TMixGUID, Data3) == 10 &&
                  offsetof(TMixGUID, Data4) == 12 && offsetof(TMixGUID, padding) == 20,
              "identifier record layout");
#endif
static_assert(sizeof(HRESULT) == 4 && static_cast<HRESULT>(-1) < 0,
              "result codes are 32-bit signed");
static_assert(sizeof(TVertex) == 24, "vertex records are 24 bytes");
static_assert(offsetof(TVertex, x) == 0 && offsetof(TVertex, y) == 4 &&
                  offsetof(TVertex, color) == 12,
              "vertex record layout");
static_assert(offsetof(TMixPluginInfo8, PluginName) == 0 &&
                  offsetof(TMixPluginInfo8, Author) == sizeof(void*),
              "name and author come first");

// The object: the table pointer at 0, then the host members one pointer
// apart, with nothing after them in the interface. offsetof on a class with
// virtual operations is what every compiler here supports, with a warning
// that is not wanted for these checks.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(offsetof(IMixPlugin8, moduleHandle) == 1 * sizeof(void*) &&
                  offsetof(IMixPlugin8, HostCallbacks) == 2 * sizeof(void*) &&
                  offsetof(IMixPlugin8, GetDeckVertices) == 3 * sizeof(void*) &&
                  offsetof(IMixPlugin8, RenderDeck) == 4 * sizeof(void*) &&
                  offsetof(IMixPlugin8, reservedHostMember) == 5 * sizeof(void*) &&
                  offsetof(IMixPlugin8, GetDeckTexture) == 6 * sizeof(void*),
              "host members follow the table pointer, in order");
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
static_assert(sizeof(IMixPlugin8) == 7 * sizeof(void*) &&
                  sizeof(IMixPluginVideoTransition8) == sizeof(IMixPlugin8),
              "the interfaces hold the table pointer and the host members only");
