// The plug-in's result codes when its sources are compiled after
// CoreFoundation's COM codes, as on macOS (CoreFoundationCodes.h is forced in
// front of them): a host there compares with the interface's own codes, so
// the plug-in must return those, not the platform's codes of the same names.
// The plug-in is compiled into this executable; nothing here needs OpenGL.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Allocations.h"
#include "Velmoran.h"

// The factory, compiled into this executable.
extern "C" HRESULT DllGetClassObject(const TMixGUID* classId, const TMixGUID* interfaceId,
                                     void** object);

namespace {

static_assert(E_POINTER != MIX_E_POINTER && E_OUTOFMEMORY != MIX_E_OUTOFMEMORY,
              "the platform's codes are in force here, not the interface's");

CVelmoran* create() {
    void* object = nullptr;
    if (DllGetClassObject(&CLSID_MixPlugin8, &IID_IMixPluginVideoTransition8, &object) != MIX_S_OK)
        return nullptr;
    return static_cast<CVelmoran*>(object);
}

TEST(ResultCodesTest, RefusalsUseTheInterfacesCodes) {
    struct Case {
        std::string what;
        std::function<HRESULT(CVelmoran&)> call;
        HRESULT expected;
    };
    const Case cases[] = {
        {"the factory without a place for the object",
         [](CVelmoran&) {
             return DllGetClassObject(&CLSID_MixPlugin8, &IID_IMixPluginVideoTransition8, nullptr);
         },
         MIX_E_POINTER},
        {"OnGetPluginInfo without a record",
         [](CVelmoran& p) { return p.OnGetPluginInfo(nullptr); }, MIX_E_POINTER},
        {"OnLoad without host callbacks", [](CVelmoran& p) { return p.OnLoad(); }, MIX_E_POINTER},
        {"OnDraw without deck services", [](CVelmoran& p) { return p.OnDraw(0.5f); },
         MIX_E_POINTER},
        {"OnGetParameterString", [](CVelmoran& p) { return p.OnGetParameterString(0, nullptr, 0); },
         MIX_E_NOTIMPL},
        {"OnDeviceClose", [](CVelmoran& p) { return p.OnDeviceClose(); }, MIX_S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVelmoran* plugin = create();
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(c.call(*plugin), c.expected);
        EXPECT_EQ(plugin->Release(), MIX_S_OK);
    }
}

TEST(ResultCodesTest, OutOfMemoryIsTheInterfacesCode) {
    void* object = nullptr;
    HRESULT result = MIX_S_OK;
    {
        allocations::OutOfMemory noMemory;
        result = DllGetClassObject(&CLSID_MixPlugin8, &IID_IMixPluginVideoTransition8, &object);
    }
    EXPECT_EQ(result, MIX_E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
}

} // namespace
