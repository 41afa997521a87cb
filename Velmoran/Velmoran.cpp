#include "Velmoran.h"

#include <cstring>
#include <string>
#include <vector>

#include "KEMT_Object.h"
#include "KEMT_Vertex.h"
#include "Velmoran_PS_OGL.h"

namespace {

const char kPluginName[] = "Velmoran";
const char kPluginAuthor[] = "KEMT";
const char kReverseName[] = "Reverse";
const char kReverseShortName[] = "REV";
const int kReverseId = 0;

const char kNoiseResource[] = "noise_512_24.png";

// The program's uniforms, in their order of declaration.
const std::vector<std::string> kUniformNames = {
    "textureSample", "textureFrom", "textureTo", "crossfader", "levelFrom", "levelTo", "seed",
};

bool sameIdentifier(const TMixGUID* given, const TMixGUID& expected) {
    return given != nullptr && std::memcmp(given, &expected, sizeof(TMixGUID)) == 0;
}

} // namespace

MIX_PLUGIN_EXPORT HRESULT DllGetClassObject(const TMixGUID* classId, const TMixGUID* interfaceId,
                                            void** object) {
    if (!sameIdentifier(classId, CLSID_MixPlugin8))
        return MIX_CLASS_REFUSED;
    if (!sameIdentifier(interfaceId, IID_IMixPluginVideoTransition8))
        return MIX_CLASS_REFUSED;
    if (object == nullptr)
        return E_POINTER;
    // The object starts zero-filled, so every host member is null until the
    // host sets it. Out of memory is reported, never thrown into the host.
    CVelmoran* plugin = KEMT::newZeroFilled<CVelmoran>();
    if (plugin == nullptr)
        return E_OUTOFMEMORY;
    *object = static_cast<IMixPluginVideoTransition8*>(plugin);
    return S_OK;
}

HRESULT CVelmoran::OnLoad() {
    if (HostCallbacks == nullptr)
        return E_POINTER;
    (void)HostCallbacks->RegisterParameter(&reverse, MIX_PARAM_SWITCH, kReverseId, kReverseName,
                                           kReverseShortName, 0.0f);
    return S_OK;
}

HRESULT CVelmoran::OnGetPluginInfo(TMixPluginInfo8* info) {
    if (info == nullptr)
        return E_POINTER;
    info->PluginName = kPluginName;
    info->Author = kPluginAuthor;
    return S_OK;
}

HRESULT CVelmoran::Release() {
    (void)OnDeviceClose();
    delete this;
    return S_OK;
}

HRESULT CVelmoran::OnDeviceInit() {
    shader.init();
    noiseTexture.init();
    if (!shader.create(psVelmoranOGL))
        return S_FALSE;
    shader.initConstants(kUniformNames);
    if (!noiseTexture.create(kNoiseResource, moduleHandle))
        return S_FALSE;
    crossFader.seedEnabled = true;
    return S_OK;
}

HRESULT CVelmoran::OnDeviceClose() {
    crossFader.seedEnabled = false;
    noiseTexture.clean();
    shader.clean();
    return S_OK;
}

HRESULT CVelmoran::OnDraw(float crossfader) {
    // A host that has not set its deck services yet gets a refusal, not a crash.
    if (GetDeckVertices == nullptr || RenderDeck == nullptr || GetDeckTexture == nullptr)
        return E_POINTER;
    if (!shader.initialized)
        (void)OnDeviceInit();
    crossFader.set(crossfader);

    // At rest the host draws the deck at that end itself.
    if (crossfader == 0.0f) {
        (void)RenderDeck(1, GetDeckVertices(1));
        return S_OK;
    }
    if (crossfader == 1.0f) {
        (void)RenderDeck(2, GetDeckVertices(2));
        return S_OK;
    }

    // With "Reverse" off the wipe starts from the end the move started at; on,
    // deck 1 always slides away and the progress is the position itself.
    int fromDeck = 1;
    int toDeck = 2;
    float progress = crossfader;
    if (reverse == 0 && crossFader.highSide) {
        fromDeck = 2;
        toDeck = 1;
        progress = 1.0f - crossfader;
    }

    TVertex* fromVertices = GetDeckVertices(fromDeck);
    TVertex* toVertices = GetDeckVertices(toDeck);
    if (fromVertices == nullptr || toVertices == nullptr)
        return S_FALSE;
    unsigned int fromTexture = 0;
    unsigned int toTexture = 0;
    (void)GetDeckTexture(0, fromDeck, &fromTexture);
    (void)GetDeckTexture(0, toDeck, &toTexture);
    if (fromTexture == 0 || toTexture == 0)
        return S_FALSE;

    shader.activate();
    shader.setFloat("crossfader", progress);
    shader.setFloat("levelFrom", KEMT::getAlpha(fromVertices));
    shader.setFloat("levelTo", KEMT::getAlpha(toVertices));
    shader.setFloat("seed", crossFader.seed);
    shader.setTexture(0, noiseTexture.textureId, "textureSample");
    shader.setTexture(1, fromTexture, "textureFrom");
    shader.setTexture(2, toTexture, "textureTo");
    const KEMT::QuadRect quad = KEMT::getInterpolatedPosition(fromVertices, toVertices, progress);
    shader.draw(quad.x, quad.y, quad.width, quad.height);
    shader.deactivate();
    return S_OK;
}
