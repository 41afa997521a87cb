// Crossfade: the picture of deck 1 fades into the picture of deck 2 as the
// crossfader moves from 0 to 1, each deck shown at its own level.
//
// A template for a transition of the mixing host. The host draws both decks
// itself (RenderDeck); the plug-in only decides with what level and
// blending: deck 1 as the host would draw it, then deck 2 over it with its
// level scaled by the crossfader. The blending it needs for that is its own
// and is put back before OnDraw returns. It makes no OpenGL object, so its
// device calls have nothing to build or release.
#include <cstring>

#include "KEMT_GL.h"
#include "KEMT_Object.h"
#include "KEMT_Vertex.h"
#include "mixPlugin8.h"

namespace {

const char kName[] = "Crossfade";
const char kAuthor[] = "Example";

class CCrossfade : public IMixPluginVideoTransition8 {
public:
    HRESULT OnLoad() override { return MIX_S_OK; }

    HRESULT OnGetPluginInfo(TMixPluginInfo8* info) override {
        if (info == nullptr)
            return MIX_E_POINTER;
        info->PluginName = kName;
        info->Author = kAuthor;
        return MIX_S_OK;
    }

    HRESULT Release() override {
        delete this;
        return MIX_S_OK;
    }

    // The entry points past OpenGL 1.1 come from the context current now
    // (on Windows; elsewhere they are always there).
    HRESULT OnDeviceInit() override {
        deviceReady = KEMT::loadEntryPoints() && KEMT::hasEntryPoint(glBlendFuncSeparate) &&
                      KEMT::hasEntryPoint(glBlendEquation);
        return deviceReady ? MIX_S_OK : MIX_S_FALSE;
    }

    HRESULT OnDeviceClose() override {
        deviceReady = false;
        return MIX_S_OK;
    }

    HRESULT OnDraw(float crossfader) override {
        if (GetDeckVertices == nullptr || RenderDeck == nullptr)
            return MIX_E_POINTER;
        if (!deviceReady)
            (void)OnDeviceInit();
        // At rest, and for a position that is no number, the host draws the
        // deck at that end itself.
        if (!(crossfader > 0.0f)) {
            (void)RenderDeck(1, GetDeckVertices(1));
            return MIX_S_OK;
        }
        if (!(crossfader < 1.0f)) {
            (void)RenderDeck(2, GetDeckVertices(2));
            return MIX_S_OK;
        }
        TVertex* from = GetDeckVertices(1);
        TVertex* to = GetDeckVertices(2);
        if (from == nullptr || to == nullptr)
            return MIX_S_FALSE;

        // Deck 1 as the host draws it, in the host's blending.
        (void)RenderDeck(1, from);

        // Deck 2 over it at its level times the crossfader, in a copy of its
        // vertices: the host's own records stay as the host wrote them.
        TVertex over[4];
        std::memcpy(over, to, sizeof(over));
        KEMT::setAlpha(over, KEMT::getAlpha(to) * crossfader);
        // "Over" in colour and in alpha, so that the output's alpha stays the
        // covered share; the host's blending comes back with the pop.
        glPushAttrib(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        (void)RenderDeck(2, over);
        glPopAttrib();
        return MIX_S_OK;
    }

private:
    bool deviceReady = false;
};

bool sameIdentifier(const TMixGUID* given, const TMixGUID& expected) {
    return given != nullptr && std::memcmp(given, &expected, sizeof(TMixGUID)) == 0;
}

} // namespace

// The module's one export: a new object for the host's class and interface.
MIX_PLUGIN_EXPORT HRESULT DllGetClassObject(const TMixGUID* classId, const TMixGUID* interfaceId,
                                            void** object) {
    if (!sameIdentifier(classId, CLSID_MixPlugin8) ||
        !sameIdentifier(interfaceId, IID_IMixPluginVideoTransition8))
        return MIX_CLASS_REFUSED;
    if (object == nullptr)
        return MIX_E_POINTER;
    // Zero-filled first: the host's members are null until the host sets them.
    CCrossfade* plugin = KEMT::newZeroFilled<CCrossfade>();
    if (plugin == nullptr)
        return MIX_E_OUTOFMEMORY;
    *object = static_cast<IMixPluginVideoTransition8*>(plugin);
    return MIX_S_OK;
}
