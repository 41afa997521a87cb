// Host interface for video transition plug-ins of the mixing host, version 8.
//
// A plug-in module exports one factory, DllGetClassObject. The host passes the
// plug-in class and interface identifiers and receives an object that derives
// from IMixPluginVideoTransition8. Before calling into the object the host sets
// the host members of IMixPlugin8; the plug-in only reads them.
//
// The layouts below are part of the binary contract between host and plug-in
// and are pinned with static_assert at the end of this header.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define MIX_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define MIX_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The plug-in's own bundle, as the host hands it over. On macOS this is the
// CoreFoundation bundle type; elsewhere the CoreFoundation-shaped layer
// declares the same opaque type.
typedef struct __CFBundle* CFBundleRef;

// Result code of every host-facing operation.
typedef int32_t HRESULT;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
// What the factory returns when it refuses an identifier: all 32 bits set.
constexpr HRESULT MIX_CLASS_REFUSED = -1;

// Class and interface identifier: 24 bytes, compared byte for byte by the
// factory, the upper half of Data1 and the padding included.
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

class IMixPlugin8 {
public:
    virtual HRESULT OnLoad() = 0;
    virtual HRESULT OnGetPluginInfo(TMixPluginInfo8* info) = 0;
    virtual HRESULT Release() = 0;
    virtual ~IMixPlugin8() = default;
    virtual HRESULT OnParameter(int /*id*/) { return S_OK; }
    virtual HRESULT OnGetParameterString(int /*id*/, char* /*text*/, int /*size*/) {
        return E_NOTIMPL;
    }
    virtual HRESULT OnGetUserInterface(TMixPluginInterface8* /*ui*/) { return E_NOTIMPL; }

    // Host members: set by the host, never written by the plug-in.
    CFBundleRef moduleHandle;
    IMixHostCallbacks8* HostCallbacks;
    TMixGetDeckVertices GetDeckVertices;
    TMixRenderDeck RenderDeck;
    void* reservedHostMember;
    TMixGetDeckTexture GetDeckTexture;
};

class IMixPluginVideoTransition8 : public IMixPlugin8 {
public:
    virtual HRESULT OnDraw(float crossfader) = 0;
    virtual HRESULT OnDeviceInit() = 0;
    virtual HRESULT OnDeviceClose() = 0;
};

// The factory every plug-in module exports under this plain C name.
typedef HRESULT (*TMixDllGetClassObject)(const TMixGUID* classId, const TMixGUID* interfaceId,
                                         void** object);

static_assert(sizeof(TMixGUID) == 24, "identifier records are 24 bytes");
static_assert(offsetof(TMixGUID, Data2) == 8 && offsetof(TMixGUID, Data3) == 10 &&
                  offsetof(TMixGUID, Data4) == 12 && offsetof(TMixGUID, padding) == 20,
              "identifier record layout");
static_assert(sizeof(TVertex) == 24, "vertex records are 24 bytes");
static_assert(offsetof(TVertex, x) == 0 && offsetof(TVertex, y) == 4 &&
                  offsetof(TVertex, color) == 12,
              "vertex record layout");
static_assert(offsetof(TMixPluginInfo8, PluginName) == 0 &&
                  offsetof(TMixPluginInfo8, Author) == sizeof(void*),
              "name and author come first");
