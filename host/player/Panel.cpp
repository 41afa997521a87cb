#include "player/Panel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string_view>

// The toolkit's OpenGL declarations (with the extension prototypes) come
// before GLFW's header, which then includes none of its own.
#include "core/Host.h"
#include "core/PluginStart.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>

namespace mixhost {

namespace {

// The texture units whose fixed-function texturing is switched off for the
// panel: the ones a transition uses (0 to 2) and one more.
constexpr int kPanelUnits = 4;

// Saves the OpenGL state around the panel, gives the ImGui back-end the
// state it assumes without setting it (no program, no buffer objects,
// texture unit 0 with nothing else textured), and restores it all after.
// The back-end itself saves and restores only what it sets.
class PanelGlState {
public:
    PanelGlState() {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &clientActiveTexture_);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer_);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer_);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        glUseProgram(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        for (int unit = kPanelUnits - 1; unit >= 0; --unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindSampler(unit, 0);
            glDisable(GL_TEXTURE_1D);
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_TEXTURE_3D);
            glDisable(GL_TEXTURE_CUBE_MAP);
            glMatrixMode(GL_TEXTURE);
            glPushMatrix();
            glLoadIdentity();
        }
        glClientActiveTexture(GL_TEXTURE0);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_FOG);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    ~PanelGlState() {
        for (int unit = kPanelUnits - 1; unit >= 0; --unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glMatrixMode(GL_TEXTURE);
            glPopMatrix();
        }
        glPopClientAttrib();
        glPopAttrib();
        glUseProgram(static_cast<GLuint>(program_));
        glActiveTexture(static_cast<GLenum>(activeTexture_));
        glClientActiveTexture(static_cast<GLenum>(clientActiveTexture_));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer_));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(elementBuffer_));
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer_));
    }
    PanelGlState(const PanelGlState&) = delete;
    PanelGlState& operator=(const PanelGlState&) = delete;

private:
    GLint program_ = 0;
    GLint activeTexture_ = GL_TEXTURE0;
    GLint clientActiveTexture_ = GL_TEXTURE0;
    GLint arrayBuffer_ = 0;
    GLint elementBuffer_ = 0;
    GLint unpackBuffer_ = 0;
};

void parameterWidget(RegisteredParameter& parameter) {
    if (parameter.value == nullptr) {
        ImGui::TextDisabled("%s (no value)", parameter.name.c_str());
        return;
    }
    ImGui::PushID(&parameter);
    bool on = *parameter.value != 0;
    switch (parameter.kind) {
    case MIX_PARAM_SWITCH:
        if (ImGui::Checkbox(parameter.name.c_str(), &on))
            *parameter.value = on ? 1 : 0;
        break;
    case MIX_PARAM_BUTTON:
        // Down while held, as a host's button parameter is.
        ImGui::Button(parameter.name.c_str());
        *parameter.value = ImGui::IsItemActive() ? 1 : 0;
        break;
    default:
        ImGui::SliderInt(parameter.name.c_str(), parameter.value, 0, 100);
        ImGui::SameLine();
        ImGui::TextDisabled("(%s)", parameterKindName(parameter.kind).c_str());
        break;
    }
    ImGui::PopID();
}

// The ring's samples oldest first, as ImGui's plot takes them.
float sample(void* data, int index) {
    const auto* ring = static_cast<const float*>(data);
    return ring[index];
}

// Names what a panel frame draws: the draw data's place and size, every
// vertex and index, and every command. Two frames with the same key draw
// the same pixels.
unsigned long long contentKey(const ImDrawData& data) {
    size_t key = 0;
    const auto mix = [&key](size_t value) {
        key ^= value + 0x9e3779b97f4a7c15ull + (key << 6) + (key >> 2);
    };
    const auto bytes = [&mix](const void* start, size_t size) {
        mix(std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(start), size)));
    };
    bytes(&data.DisplayPos, sizeof data.DisplayPos);
    bytes(&data.DisplaySize, sizeof data.DisplaySize);
    bytes(&data.FramebufferScale, sizeof data.FramebufferScale);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        bytes(list.VtxBuffer.Data, static_cast<size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
        bytes(list.IdxBuffer.Data, static_cast<size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& command : list.CmdBuffer) {
            bytes(&command.ClipRect, sizeof command.ClipRect);
            mix(reinterpret_cast<size_t>(command.TextureId));
            mix(command.VtxOffset);
            mix(command.IdxOffset);
            mix(command.ElemCount);
            mix(reinterpret_cast<size_t>(command.UserCallback));
        }
    }
    return key;
}

// Run by the back-end before the panel's own commands when it draws into the
// layer: colours are blended as usual, while alpha adds up to the panel's
// coverage, so the layer holds premultiplied colour and lays over the
// picture exactly as the panel drawn on it would.
void blendIntoLayer(const ImDrawList*, const ImDrawCmd*) {
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// Rounded up to a multiple of 64, so that a panel that grows a little does
// not make a new texture every time.
int roundedUp(int size) {
    return (size + 63) / 64 * 64;
}

} // namespace

PanelLayer::~PanelLayer() {
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &texture_);
}

void PanelLayer::update(ImDrawData& data, unsigned long long key) {
    key_ = key;
    // The rectangle the panel's vertices cover, in whole units, within the
    // window.
    float left = FLT_MAX, top = FLT_MAX, right = -FLT_MAX, bottom = -FLT_MAX;
    for (int i = 0; i < data.CmdListsCount; ++i)
        for (const ImDrawVert& vertex : data.CmdLists[i]->VtxBuffer) {
            left = std::min(left, vertex.pos.x);
            top = std::min(top, vertex.pos.y);
            right = std::max(right, vertex.pos.x);
            bottom = std::max(bottom, vertex.pos.y);
        }
    left_ = std::max(data.DisplayPos.x, std::floor(left));
    top_ = std::max(data.DisplayPos.y, std::floor(top));
    right_ = std::min(data.DisplayPos.x + data.DisplaySize.x, std::ceil(right));
    bottom_ = std::min(data.DisplayPos.y + data.DisplaySize.y, std::ceil(bottom));
    // Pixels as the back-end counts them.
    pixelWidth_ = right_ > left_ ? static_cast<int>((right_ - left_) * data.FramebufferScale.x) : 0;
    pixelHeight_ =
        bottom_ > top_ ? static_cast<int>((bottom_ - top_) * data.FramebufferScale.y) : 0;
    if (pixelWidth_ <= 0 || pixelHeight_ <= 0) {
        pixelWidth_ = pixelHeight_ = 0;
        return;
    }

    // The window's framebuffer, bound again after.
    GLint drawFramebuffer = 0, readFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    if (texture_ == 0 || pixelWidth_ > textureWidth_ || pixelHeight_ > textureHeight_) {
        textureWidth_ = std::max(textureWidth_, roundedUp(pixelWidth_));
        textureHeight_ = std::max(textureHeight_, roundedUp(pixelHeight_));
        if (texture_ == 0)
            glGenTextures(1, &texture_);
        if (framebuffer_ == 0)
            glGenFramebuffers(1, &framebuffer_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, textureWidth_, textureHeight_, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, pixelWidth_, pixelHeight_);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // The back-end draws the data as if the window were the layer's
    // rectangle: into the texture's bottom left corner.
    const ImVec2 displayPos = data.DisplayPos;
    const ImVec2 displaySize = data.DisplaySize;
    data.DisplayPos = ImVec2(left_, top_);
    data.DisplaySize = ImVec2(right_ - left_, bottom_ - top_);
    ImGui_ImplOpenGL2_RenderDrawData(&data);
    data.DisplayPos = displayPos;
    data.DisplaySize = displaySize;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
}

void PanelLayer::show(const ImDrawData& data) const {
    if (texture_ == 0 || pixelWidth_ == 0)
        return;
    glViewport(0, 0, static_cast<GLsizei>(data.DisplaySize.x * data.FramebufferScale.x),
               static_cast<GLsizei>(data.DisplaySize.y * data.FramebufferScale.y));
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(data.DisplayPos.x, data.DisplayPos.x + data.DisplaySize.x,
            data.DisplayPos.y + data.DisplaySize.y, data.DisplayPos.y, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // The texture's row 0 is the layer's bottom row.
    const float u = static_cast<float>(pixelWidth_) / static_cast<float>(textureWidth_);
    const float v = static_cast<float>(pixelHeight_) / static_cast<float>(textureHeight_);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, v);
    glVertex2f(left_, top_);
    glTexCoord2f(u, v);
    glVertex2f(right_, top_);
    glTexCoord2f(u, 0.0f);
    glVertex2f(right_, bottom_);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(left_, bottom_);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
}

Panel::Panel(GLFWwindow* window, bool softwareRenderer) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // No settings file: the panel writes nothing to disk.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    if (softwareRenderer) {
        ImGuiStyle& style = ImGui::GetStyle();
        style.AntiAliasedLines = false;
        style.AntiAliasedLinesUseTex = false;
        style.AntiAliasedFill = false;
    }
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL2_Init();
}

Panel::~Panel() {
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
}

bool Panel::wantsMouse() const {
    return ImGui::GetIO().WantCaptureMouse;
}

bool Panel::wantsKeyboard() const {
    return ImGui::GetIO().WantCaptureKeyboard;
}

void Panel::draw(Controls& controls, Host& host, const FrameTimes& times, const std::string& title,
                 const std::string& renderer) {
    ImGui_ImplOpenGL2_NewFrame();
    // The window system's back-end asks the X server for the window's size,
    // focus and pointer every time, three round trips; that is done only
    // when input has come or the times move on, and otherwise the panel
    // keeps the last answers and only the clock moves.
    const double clock = glfwGetTime();
    const bool timesDue = shownTimes_.count == 0 || clock - shownAt_ >= kTimesPeriodSeconds;
    if (inputArrived_ || timesDue || lastClock_ < 0.0)
        ImGui_ImplGlfw_NewFrame();
    inputArrived_ = false;
    ImGuiIO& io = ImGui::GetIO();
    if (lastClock_ >= 0.0 && clock > lastClock_)
        io.DeltaTime = static_cast<float>(clock - lastClock_);
    lastClock_ = clock;
    ImGui::NewFrame();
    // The times on the panel move on at a fixed rate, not every frame, so
    // that the panel stands still between two updates.
    if (timesDue) {
        shownTimes_ = times;
        shownAt_ = clock;
    }
    const FrameTimes& shown = shownTimes_;
    ImGui::GetBackgroundDrawList()->AddCallback(blendIntoLayer, nullptr);

    ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(340, 0), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowBgAlpha(0.8f);
    ImGui::Begin(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    // The crossfader comes first, at the panel's top left.
    ImGui::SetNextItemWidth(320);
    if (ImGui::SliderFloat("##crossfader", &controls.crossfader, 0.0f, 1.0f, "crossfader %.3f",
                           ImGuiSliderFlags_AlwaysClamp))
        controls.crossfaderMoved = true;

    for (RegisteredParameter& parameter : host.parameters)
        parameterWidget(parameter);

    for (int deck = 0; deck < 2; ++deck) {
        char label[24];
        std::snprintf(label, sizeof label, "deck %d level", deck + 1);
        ImGui::SetNextItemWidth(200);
        if (ImGui::SliderFloat(label, &controls.levels[deck], 0.0f, 1.0f, "%.2f",
                               ImGuiSliderFlags_AlwaysClamp))
            controls.levelsChanged = true;
    }

    if (ImGui::Button(controls.autoMoving ? "Stop move" : "Auto move"))
        controls.toggleAutoMove = true;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(140);
    ImGui::SliderFloat("##seconds", &controls.autoSeconds, 0.2f, 20.0f, "over %.1f s",
                       ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_Logarithmic);

    ImGui::Separator();
    ImGui::TextWrapped("%s", renderer.c_str());
    ImGui::Text("frame %.2f ms    OnDraw %.3f ms", shown.lastFrame(), shown.lastDraw());
    // Oldest sample first: the ring starts at `next` once it is full.
    const int offset = shown.count == FrameTimes::kHistory ? shown.next : 0;
    ImGui::PlotLines("##frame", sample, const_cast<float*>(shown.frameMs), shown.count, offset,
                     "frame ms", 0.0f, FLT_MAX, ImVec2(320, 48));
    ImGui::PlotLines("##draw", sample, const_cast<float*>(shown.drawMs), shown.count, offset,
                     "OnDraw ms", 0.0f, FLT_MAX, ImVec2(320, 48));
    ImGui::TextDisabled("arrows Home End Space R S F Tab Esc");
    ImGui::End();

    ImGui::Render();
    ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr || data->CmdListsCount == 0)
        return;
    PanelGlState saved;
    // Drawn again only when what it shows has changed.
    const unsigned long long key = contentKey(*data);
    if (!layer_.holds(key))
        layer_.update(*data, key);
    layer_.show(*data);
}

} // namespace mixhost
