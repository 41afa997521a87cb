// A test transition that finds a picture among its bundle's resources: at
// rest the host draws the deck; during the move the picture (a flat colour)
// covers deck 1's rectangle. OnDeviceInit returns 1 when the picture cannot
// be loaded. Decoder.cpp holds stb's decoder.
#include <cstring>

#include "KEMT_GL.h"
#include "KEMT_Object.h"
#include "KEMT_Texture.h"
#include "mixPlugin8.h"

namespace {

// The host owns the object through the pointer DllGetClassObject hands out and ends it with
// Release. Between calls it keeps the picture, which OnDeviceInit loads and OnDraw reads.
class CPicture : public IMixPluginVideoTransition8 {
public:
    HRESULT OnLoad() override { return MIX_S_OK; }
    HRESULT OnGetPluginInfo(TMixPluginInfo8* info) override {
        if (info == nullptr)
            return MIX_E_POINTER;
        info->PluginName = "Picture";
        info->Author = "tests";
        return MIX_S_OK;
    }
    // Closes the device first, so the picture is cleaned even when the host skipped OnDeviceClose;
    // if the host did call it, clean() runs a second time. No member may be touched after the
    // delete.
    HRESULT Release() override {
        (void)OnDeviceClose();
        delete this;
        return MIX_S_OK;
    }
    HRESULT OnDeviceInit() override {
        picture.init();
        if (!KEMT::loadEntryPoints())
            return MIX_S_FALSE;
        return picture.create("picture.png", moduleHandle) ? MIX_S_OK : MIX_S_FALSE;
    }
    HRESULT OnDeviceClose() override {
        picture.clean();
        return MIX_S_OK;
    }

    HRESULT OnDraw(float crossfader) override {
        if (GetDeckVertices == nullptr || RenderDeck == nullptr)
            return MIX_E_POINTER;
        // Written as negations so that NaN counts as rest too: 0.0 draws deck 1, 1.0 draws deck 2,
        // and NaN, which fails both comparisons, also draws deck 2.
        if (!(crossfader > 0.0f) || !(crossfader < 1.0f)) {
            const int deck = crossfader < 1.0f ? 1 : 2;
            (void)RenderDeck(deck, GetDeckVertices(deck));
            return MIX_S_OK;
        }
        const TVertex* deck = GetDeckVertices(1);
        if (deck == nullptr || picture.textureId == 0)
            return MIX_S_FALSE;
        // Saves the enables, the active unit, its binding and environment mode, and the current
        // texture coordinate. glPopAttrib gives them back to the host, so no return may come in
        // between.
        glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, picture.textureId);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        // Corners 0 and 2 are diagonal, which is enough for an upright rectangle: (0, 0) and (64,
        // 48) give (0, 0), (64, 0), (64, 48), (0, 48).
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(deck[0].x, deck[0].y);
        glTexCoord2f(1.0f, 0.0f);
        glVertex2f(deck[2].x, deck[0].y);
        glTexCoord2f(1.0f, 1.0f);
        glVertex2f(deck[2].x, deck[2].y);
        glTexCoord2f(0.0f, 1.0f);
        glVertex2f(deck[0].x, deck[2].y);
        glEnd();
        glPopAttrib();
        return MIX_S_OK;
    }

    KEMT::Texture picture;
};

bool same(const TMixGUID* given, const TMixGUID& expected) {
    return given != nullptr && std::memcmp(given, &expected, sizeof(TMixGUID)) == 0;
}

} // namespace

MIX_PLUGIN_EXPORT HRESULT DllGetClassObject(const TMixGUID* classId, const TMixGUID* interfaceId,
                                            void** object) {
    // The ids are checked before the pointer, so a wrong or null id is refused even when object is
    // null.
    if (!same(classId, CLSID_MixPlugin8) || !same(interfaceId, IID_IMixPluginVideoTransition8))
        return MIX_CLASS_REFUSED;
    if (object == nullptr)
        return MIX_E_POINTER;
    CPicture* plugin = KEMT::newZeroFilled<CPicture>();
    if (plugin == nullptr)
        return MIX_E_OUTOFMEMORY;
    *object = static_cast<IMixPluginVideoTransition8*>(plugin);
    return MIX_S_OK;
}
