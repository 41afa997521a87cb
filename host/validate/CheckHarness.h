// What the validator's check families share: a plug-in started in a fresh
// context with every call followed by a look at glGetError, the census of
// OpenGL objects, the host state read before and after a call, and the
// names of results and errors for the report.
#pragma once

#include <string>
#include <vector>

#include "validate/Check.h"
#include "core/GlObjects.h"
#include "picture/ImageMetrics.h"
#include "core/Session.h"

namespace mixhost {

using Plugin = IMixPluginVideoTransition8;

// The checks of each family, in their report order.
const std::vector<Check>& factoryChecks();
const std::vector<Check>& lifecycleChecks();
const std::vector<Check>& glChecks();
const std::vector<Check>& frameChecks();

// Where the plug-in call under way is noted, so that a crash can be placed:
// the validator points it at memory it shares with the check's process.
// Null (the default): the process's own memory.
void setCallTrace(char* buffer, size_t size);
// The call noted last, "" when none.
std::string lastCall();
void noteCall(const std::string& what);

// A crossfader position as the report shows it: "0.75", "nan", "-0".
std::string describe(float position);
// "0 (S_OK)", "1 (S_FALSE)", "-2147467263 (E_NOTIMPL)", "7".
std::string resultName(HRESULT result);
// "GL_INVALID_ENUM", ...
std::string glErrorName(GLenum error);
void drainGlErrors();
// The census of OpenGL objects alive now, with any error it raised drained.
GlObjects liveObjects();
// A text of 1 to limit-1 printable characters.
bool printable(const char* text, size_t limit);

// A context, a host and the bundle's module, and the plug-in calls made
// through it, each followed by a look at glGetError.
class Harness {
public:
    explicit Harness(CheckContext& context) : context_(context) {}

    // Makes the context, loads the module and makes a host whose decks show
    // the two test cards, then takes the census of the OpenGL objects alive:
    // the host's own (deck textures, output). False (and a failure) when any
    // step fails.
    bool open(int width, int height);

    Host& host() { return *session_.host; }
    const PluginModule& module() const { return *session_.module; }
    // Replaces the context with a new one, as a host that drops its context
    // does; the host's decks and output are made again in it.
    bool remakeContext(std::string& error);

    // A new object from the factory with the interface's identifiers, not
    // yet connected; null (and a failure) when refused.
    TransitionPtr create();
    // create(), then the host members and OnLoad, as a host starts a plug-in.
    TransitionPtr start();
    // open(), then start(): the set-up most checks begin with.
    TransitionPtr openAndStart(int width, int height) {
        return open(width, height) ? start() : nullptr;
    }
    // openAndStart(), then OnDeviceInit: a plug-in ready to draw.
    TransitionPtr openStartAndInit(int width, int height);

    // The objects alive now that were not at open's census.
    GlObjects pluginObjects() const;
    // Fails the check when any of them is alive: "<when>: 1 texture (5)
    // still alive<note>".
    void expectNoneAlive(const std::string& when, const std::string& note = std::string());

    // Runs `operation` and fails the check when it leaves an OpenGL error.
    template <class Call> HRESULT call(const std::string& what, Call operation) {
        drainGlErrors();
        noteCall(what);
        const HRESULT result = operation();
        checkGlError(what);
        return result;
    }

    HRESULT init(Plugin* plugin);
    HRESULT close(Plugin* plugin);
    // The host's frame set-up, then OnDraw.
    HRESULT draw(Plugin* plugin, float position);
    // Draws and insists on 0 (drawn) or 1 (the host gave too little).
    HRESULT drawChecked(Plugin* plugin, float position);
    HRESULT release(TransitionPtr& plugin);

private:
    // A host of the harness's size whose decks show the two test cards.
    void makeHost();
    void checkGlError(const std::string& what);
    CheckContext& context_;
    Session session_;
    GlObjects census_;
    int width_ = 0;
    int height_ = 0;
};

// The program current now.
GLint currentProgram();

// Whether blending is on and its RGB factors.
struct Blending {
    GLboolean enabled = GL_FALSE;
    GLint source = 0;
    GLint destination = 0;

    static Blending read();
    bool operator==(const Blending& other) const {
        return enabled == other.enabled && source == other.source &&
               destination == other.destination;
    }
    bool operator!=(const Blending& other) const { return !(*this == other); }
};

// One piece of OpenGL state the host relies on, read with glGetIntegerv
// (up to four values) or glIsEnabled, and what a plug-in that leaves it
// changed does to the host: `harmful` garbles its uploads, read-backs or
// draws (a failure); otherwise it is left to chance (a warning).
struct StateItem {
    const char* name;
    GLenum what;
    int count; // values; 0: glIsEnabled
    bool harmful;
    const char* effect;
};
const std::vector<StateItem>& stateItems();
// The units whose bindings and fixed-function texturing are compared.
constexpr int kStateUnits = 8;

// The host state a plug-in must leave as it found it, and the deck
// textures' own parameters.
struct GlState {
    std::vector<std::vector<GLint>> items;     // stateItems()'s, in order
    GLint unitTexture[kStateUnits] = {};       // GL_TEXTURE_BINDING_2D on each unit
    GLboolean unitTexturing[kStateUnits] = {}; // GL_TEXTURE_2D enabled on each unit
    GLint program = 0;
    GLint drawFramebuffer = 0;
    GLint readFramebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    Blending blending;
    GLint matrixMode = 0;
    GLfloat projection[16] = {};
    GLfloat modelview[16] = {};
    GLint activeTexture = 0;
    GLint deckParameters[2][4] = {};
    bool deckAlive[2] = {false, false};
};

GlState readState(Host& host);
// Fails the check for each difference between `host` (before) and `now`
// that garbles what the host does, naming the state; warns for the rest.
void compareState(CheckContext& c, const GlState& host, const GlState& now,
                  const std::string& after);

} // namespace mixhost
