#include "Panel.h"

#include <cfloat>
#include <cstdio>

// The toolkit's OpenGL declarations (with the extension prototypes) come
// before GLFW's header, which then includes none of its own.
#include "Host.h"
#include "PluginStart.h"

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

} // namespace

Panel::Panel(GLFWwindow* window) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // No settings file: the panel writes nothing to disk.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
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
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();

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
    ImGui::Text("frame %.2f ms    OnDraw %.3f ms", times.lastFrame(), times.lastDraw());
    // Oldest sample first: the ring starts at `next` once it is full.
    const int offset = times.count == FrameTimes::kHistory ? times.next : 0;
    ImGui::PlotLines("##frame", sample, const_cast<float*>(times.frameMs), times.count, offset,
                     "frame ms", 0.0f, FLT_MAX, ImVec2(320, 48));
    ImGui::PlotLines("##draw", sample, const_cast<float*>(times.drawMs), times.count, offset,
                     "OnDraw ms", 0.0f, FLT_MAX, ImVec2(320, 48));
    ImGui::TextDisabled("arrows Home End Space R S F Tab Esc");
    ImGui::End();

    ImGui::Render();
    PanelGlState saved;
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
}

} // namespace mixhost
