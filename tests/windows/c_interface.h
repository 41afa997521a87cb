/*
 * The plug-in interface as a C host lays it out, seeing no header of the
 * plug-in's: a table of function pointers behind the object's first word, in
 * MSVC's slot order, and the host members after it. Shared by the C hosts.
 */
#ifndef VELMORAN_C_INTERFACE_H
#define VELMORAN_C_INTERFACE_H

#include "wine_host.h"

typedef int32_t HRESULT;
typedef struct Guid { /* the platform's GUID, 16 bytes */
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
} Guid;

typedef struct PluginInfo { /* TMixPluginInfo8 */
    const char* name;
    const char* author;
    const char* description;
    const char* version;
    uint32_t flags;
    uint32_t reserved[7];
} PluginInfo;

typedef struct Plugin Plugin;
typedef struct HostCallbacks HostCallbacks;

/* MSVC's order: slot 3 is the scalar deleting destructor. */
typedef struct PluginTable {
    HRESULT (*OnLoad)(Plugin* self);
    HRESULT (*OnGetPluginInfo)(Plugin* self, PluginInfo* info);
    HRESULT (*Release)(Plugin* self);
    void* (*ScalarDeletingDestructor)(Plugin* self, unsigned int flags);
    HRESULT (*OnParameter)(Plugin* self, int id);
    HRESULT (*OnGetParameterString)(Plugin* self, int id, char* text, int size);
    HRESULT (*OnGetUserInterface)(Plugin* self, void* ui);
    HRESULT (*OnDraw)(Plugin* self, float crossfader);
    HRESULT (*OnDeviceInit)(Plugin* self);
    HRESULT (*OnDeviceClose)(Plugin* self);
} PluginTable;

struct Plugin {
    const PluginTable* table;
    WineModule* moduleHandle;
    HostCallbacks* hostCallbacks;
    SceneVertex* (*GetDeckVertices)(int deck);
    HRESULT (*RenderDeck)(int deck, SceneVertex* vertices);
    void* reservedHostMember;
    HRESULT (*GetDeckTexture)(int reserved, int deck, unsigned int* name);
};

typedef HRESULT (*RegisterParameterFn)(HostCallbacks* self, int* value, int kind, int id,
                                       const char* name, const char* shortName, float defaultValue);

typedef struct HostCallbacksTable {
    HRESULT (*GetHostVersion)(HostCallbacks* self, int* version);
    HRESULT (*GetOutputSize)(HostCallbacks* self, int* width, int* height);
    HRESULT (*RequestRedraw)(HostCallbacks* self);
    RegisterParameterFn RegisterParameter;
} HostCallbacksTable;

struct HostCallbacks {
    const HostCallbacksTable* table;
};

typedef HRESULT (*DllGetClassObjectFn)(const Guid* classId, const Guid* interfaceId, void** object);

static const Guid kClassId = {
    0xED8A8D87u, 0xF4F9, 0x4DCD, {0xBD, 0x24, 0x29, 0x14, 0x12, 0xE9, 0x3B, 0x60}};
static const Guid kInterfaceId = {
    0x2F350983u, 0xF88F, 0x429C, {0x87, 0x75, 0x62, 0x87, 0x68, 0x7D, 0xE0, 0xD7}};

#endif
