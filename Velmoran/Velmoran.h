// Velmoran: a noise-column wipe between the two decks of the mixing host.
#pragma once

#include "KEMT_CrossFader.h"
#include "KEMT_Shader.h"
#include "KEMT_Texture.h"
#include "mixPlugin8.h"

class CVelmoran : public IMixPluginVideoTransition8 {
public:
    CVelmoran() = default;
    ~CVelmoran() override = default;
    CVelmoran(const CVelmoran&) = delete;
    CVelmoran& operator=(const CVelmoran&) = delete;

    HRESULT OnLoad() override;
    HRESULT OnGetPluginInfo(TMixPluginInfo8* info) override;
    HRESULT Release() override;

    HRESULT OnDraw(float crossfader) override;
    HRESULT OnDeviceInit() override;
    HRESULT OnDeviceClose() override;

    // Render resources, built by OnDeviceInit and released by OnDeviceClose.
    KEMT::Shader shader;
    KEMT::Texture noiseTexture;
    KEMT::CrossFader crossFader;
    // The "Reverse" switch as the host keeps it: 0 is off, anything else on.
    int reverse = 0;
};
