// What the validator's check families share: a plug-in started in a fresh
// context with every call followed by a look at glGetError, the census of
// OpenGL objects, the host state read before and after a call, and the
// names of results and errors for the report.
#pragma once

#include <string>
#include <vector>

#include "core/GlObjects.h"
#include "core/Session.h"
#include "picture/ImageMetrics.h"
#include "validate/CallClock.h"
#include "validate/Check.h"
#include "validate/ProcessState.h"

namespace mixhost {

using Plugin = IMixPluginVideoTransition8;

// The checks of each family, in their report order.
const std::vector<Check>& factoryChecks();
const std::vector<Check>& hostChecks();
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
    explicit Harness(CheckContext& context) : context_(context), process_(ProcessState::read()) {}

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
        HRESULT result = S_OK;
        {
            const TimedCall timed;
            result = operation();
        }
        // The note names a call only while it is under way.
        noteCall("");
        checkGlError(what);
        checkProcess(what);
        return result;
    }

    HRESULT init(Plugin* plugin);
    HRESULT close(Plugin* plugin);
    // The host's frame set-up, then OnDraw.
    HRESULT draw(Plugin* plugin, float position);
    // Draws and insists on 0 (drawn) or 1 (the host gave too little).
    HRESULT drawChecked(Plugin* plugin, float position);
    HRESULT release(TransitionPtr& plugin);

    // Fail the check for each change of the process's state (working
    // folder, locale, mask, signals) a call makes; off: only put it back.
    bool watchProcess = false;

private:
    // Puts back what the call changed of the process, naming it when
    // watched.
    void checkProcess(const std::string& what);
    // A host of the harness's size whose decks show the two test cards.
    void makeHost();
    void checkGlError(const std::string& what);
    CheckContext& context_;
    ProcessState process_; // as the host had it when the check began
    Session session_;
    GlObjects census_;
    void* hostContext_ = nullptr; // the context the harness made, current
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

// One more piece of the host's state, read as text so that a message can
// show it before and after ("GL_FUNC_REVERSE_SUBTRACT"), with what a
// change does to the host: `harmful` changes what the host draws next (a
// failure); otherwise a host could be surprised (a warning).
struct StateFact {
    std::string name; // "the blend equation"
    std::string value;
    bool harmful;
    const char* effect;
};

// The host state a plug-in must leave as it found it, and the deck
// textures' own parameters.
struct GlState {
    std::vector<std::vector<GLint>> items;     // stateItems()'s, in order
    GLint unitTexture[kStateUnits] = {};       // GL_TEXTURE_BINDING_2D on each unit
    GLboolean unitTexturing[kStateUnits] = {}; // GL_TEXTURE_2D enabled on each unit
    GLint program = 0;
    GLint activeTexture = 0;
    // Blending, matrices and their stacks, each unit's texture matrix and
    // environment, the polygon mode, the current colour, the framebuffers,
    // the viewport and the current context and surfaces.
    std::vector<StateFact> facts;
    GLint deckParameters[2][4] = {};
    bool deckAlive[2] = {false, false};
};

// The name of an OpenGL constant the state uses ("GL_SRC_ALPHA"), or its
// number.
std::string glEnumName(GLint value);

GlState readState(Host& host);
// Fails the check for each difference between `host` (before) and `now`
// that garbles what the host does, naming the state and both values; warns
// for the rest.
void compareState(CheckContext& c, const GlState& host, const GlState& now,
                  const std::string& after);

// Puts the state a check compares to OpenGL's defaults and the host's own
// (no program, unit 0 active, nothing bound, identity matrices, modulate,
// white, blending off, filled polygons): each run inside a check starts
// from the same host state whatever the run before it left.
void resetHostState();

} // namespace mixhost
