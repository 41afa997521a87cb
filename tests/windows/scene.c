/* The shared test scene: see scene.h. */
#include "scene.h"

/* OpenGL's types and the few values used, spelt out: no system header is
 * needed, whichever compiler builds this. */
typedef unsigned int GLenum;
typedef unsigned int GLuint;
typedef int GLint;
typedef int GLsizei;
typedef float GLfloat;
typedef double GLdouble;
typedef unsigned int GLbitfield;

#define GL_QUADS 0x0007
#define GL_BLEND 0x0BE2
#define GL_PACK_ALIGNMENT 0x0D05
#define GL_UNPACK_ALIGNMENT 0x0CF5
#define GL_TEXTURE_2D 0x0DE1
#define GL_UNSIGNED_BYTE 0x1401
#define GL_MODELVIEW 0x1700
#define GL_PROJECTION 0x1701
#define GL_RGBA 0x1908
#define GL_LINEAR 0x2601
#define GL_TEXTURE_MAG_FILTER 0x2800
#define GL_TEXTURE_MIN_FILTER 0x2801
#define GL_TEXTURE_WRAP_S 0x2802
#define GL_TEXTURE_WRAP_T 0x2803
#define GL_COLOR_BUFFER_BIT 0x4000
#define GL_RGBA8 0x8058
#define GL_CLAMP_TO_EDGE 0x812F
#define GL_TEXTURE0 0x84C0
#define GL_FRAMEBUFFER_COMPLETE 0x8CD5
#define GL_COLOR_ATTACHMENT0 0x8CE0
#define GL_FRAMEBUFFER 0x8D40

/* The entry points the scene uses, by type and name. (64-bit Windows has one
 * calling convention, so no APIENTRY is needed.) */
#define SCENE_GL(X)                                                                                \
    X(void, glActiveTexture, (GLenum))                                                             \
    X(void, glBegin, (GLenum))                                                                     \
    X(void, glBindFramebuffer, (GLenum, GLuint))                                                   \
    X(void, glBindTexture, (GLenum, GLuint))                                                       \
    X(GLenum, glCheckFramebufferStatus, (GLenum))                                                  \
    X(void, glClear, (GLbitfield))                                                                 \
    X(void, glClearColor, (GLfloat, GLfloat, GLfloat, GLfloat))                                    \
    X(void, glColor4f, (GLfloat, GLfloat, GLfloat, GLfloat))                                       \
    X(void, glDeleteFramebuffers, (GLsizei, const GLuint*))                                        \
    X(void, glDeleteTextures, (GLsizei, const GLuint*))                                            \
    X(void, glDisable, (GLenum))                                                                   \
    X(void, glEnable, (GLenum))                                                                    \
    X(void, glEnd, (void))                                                                         \
    X(void, glFinish, (void))                                                                      \
    X(void, glFramebufferTexture2D, (GLenum, GLenum, GLenum, GLuint, GLint))                       \
    X(void, glGenFramebuffers, (GLsizei, GLuint*))                                                 \
    X(void, glGenTextures, (GLsizei, GLuint*))                                                     \
    X(void, glLoadIdentity, (void))                                                                \
    X(void, glMatrixMode, (GLenum))                                                                \
    X(void, glOrtho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble))                 \
    X(void, glPixelStorei, (GLenum, GLint))                                                        \
    X(void, glReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))                 \
    X(void, glTexCoord2f, (GLfloat, GLfloat))                                                      \
    X(void, glTexImage2D,                                                                          \
      (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))                \
    X(void, glTexParameteri, (GLenum, GLenum, GLint))                                              \
    X(void, glUseProgram, (GLuint))                                                                \
    X(void, glVertex2f, (GLfloat, GLfloat))                                                        \
    X(void, glViewport, (GLint, GLint, GLsizei, GLsizei))

/* Turns each row of the list into a pointer with the prefix p_, for example static void
   (*p_glClear)(GLbitfield). The pointers are null until scene_start fills them, so nothing else
   here that draws may run before it. */
#define SCENE_DECLARE(result, name, params) static result(*p_##name) params;
SCENE_GL(SCENE_DECLARE)
#undef SCENE_DECLARE

enum { DECK_WIDTH = 96, DECK_HEIGHT = 54 };

static GLuint framebuffer;
/* The texture that receives the picture, attached to the framebuffer as its colour buffer. */
static GLuint target;
static GLuint deckTextures[2];
/* One buffer of 96 x 54 x 4 = 20736 bytes serves both decks in turn, since glTexImage2D has taken
   its copy by the time it returns. */
static unsigned char deckPixels[DECK_WIDTH * DECK_HEIGHT * 4];
static SceneVertex decks[2][4];

/* Counts every call, refused ones included. Nothing in the scene resets it, so a test that expects
   an exact count sets it to 0 first. */
int scene_render_deck_calls;
int scene_render_deck_last;

/* Deck 1 fills the frame at full level; deck 2 is an inset rectangle at
 * level 204, so the wipe's quad and levels move between the two. Vertices
 * 0 and 2 are opposite corners. */
static void setDeck(SceneVertex* v, float x0, float y0, float x1, float y1, uint32_t alpha) {
    /* The corners go round from top left: top right, bottom right, bottom left. This order puts
       opposite corners at 0 and 2, the two that scene_render_deck reads. */
    const float xs[4] = {x0, x1, x1, x0};
    const float ys[4] = {y0, y0, y1, y1};
    int i;
    for (i = 0; i < 4; ++i) {
        v[i].x = xs[i];
        v[i].y = ys[i];
        v[i].z = 0.0f;
        /* The level sits in the top byte over white: 204 gives 0xCCFFFFFF. alpha is unsigned so
           that shifting 255 up to the top bit is well defined. */
        v[i].color = (alpha << 24) | 0x00FFFFFFu;
        v[i].tu = (i == 1 || i == 2) ? 1.0f : 0.0f;
        v[i].tv = (i >= 2) ? 1.0f : 0.0f;
    }
}

/* Ramps that show a swapped deck, a flip or an offset at once: deck 1 runs
 * red across and green down; deck 2 blue across, red down, a little green. */
static void fillDeck(int deck) {
    int x, y;
    for (y = 0; y < DECK_HEIGHT; ++y)
        for (x = 0; x < DECK_WIDTH; ++x) {
            unsigned char* p = deckPixels + (y * DECK_WIDTH + x) * 4;
            /* Dividing by the last index makes both ends exact: x = 0 gives 0, x = 47 gives 126
               and x = 95 gives 255. down does the same over 54 rows. */
            const unsigned char across = (unsigned char)(x * 255 / (DECK_WIDTH - 1));
            const unsigned char down = (unsigned char)(y * 255 / (DECK_HEIGHT - 1));
            p[0] = deck == 0 ? across : down;
            p[1] = deck == 0 ? down : 64;
            p[2] = deck == 0 ? 0 : across;
            p[3] = 255;
        }
}

/* Needs a current OpenGL context. Returns NULL on success, otherwise a constant string that names
   what was missing and must not be freed. */
const char* scene_start(SceneLookup lookup) {
    int i;
#define SCENE_FIND(result, name, params)                                                           \
    p_##name = (result(*) params)lookup(#name);                                                    \
    if (p_##name == NULL)                                                                          \
        return #name;
    /* Expands to one lookup per function and returns at the first that is not found, before any
       OpenGL object has been created. */
    SCENE_GL(SCENE_FIND)
#undef SCENE_FIND

    p_glGenTextures(1, &target);
    p_glBindTexture(GL_TEXTURE_2D, target);
    /* The null pointer reserves storage without contents; scene_begin_frame clears it before a
       frame is drawn. */
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, SCENE_WIDTH, SCENE_HEIGHT, 0, GL_RGBA,
                   GL_UNSIGNED_BYTE, NULL);
    /* The default minifying filter expects mipmaps, and with level 0 alone the texture would count
       as incomplete. */
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    p_glGenFramebuffers(1, &framebuffer);
    p_glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    if (p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return "a complete framebuffer";

    p_glGenTextures(2, deckTextures);
    /* A deck row is 96 x 4 = 384 bytes, a multiple of 4, so this alignment adds no padding and
       matches the tightly packed deckPixels. */
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (i = 0; i < 2; ++i) {
        fillDeck(i);
        p_glBindTexture(GL_TEXTURE_2D, deckTextures[i]);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        /* Without clamping, linear filtering at a border would mix in texels from the opposite
           edge, because textures repeat by default. */
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, DECK_WIDTH, DECK_HEIGHT, 0, GL_RGBA,
                       GL_UNSIGNED_BYTE, deckPixels);
    }
    p_glBindTexture(GL_TEXTURE_2D, 0);
    setDeck(decks[0], 0.0f, 0.0f, (float)SCENE_WIDTH, (float)SCENE_HEIGHT, 255u);
    setDeck(decks[1], 40.0f, 20.0f, 600.0f, 340.0f, 204u);
    return NULL;
}

/* Sets everything a frame depends on afresh, since the plug-in may have left its own program,
   texture or matrices behind after the last one. */
void scene_begin_frame(void) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    p_glViewport(0, 0, SCENE_WIDTH, SCENE_HEIGHT);
    p_glMatrixMode(GL_PROJECTION);
    p_glLoadIdentity();
    /* Bottom and top are given swapped, so y grows downwards and one unit is one pixel, as the
       deck vertices assume. */
    p_glOrtho(0.0, SCENE_WIDTH, SCENE_HEIGHT, 0.0, -1.0, 1.0);
    p_glMatrixMode(GL_MODELVIEW);
    p_glLoadIdentity();
    p_glUseProgram(0);
    /* glBindTexture acts on the active unit, so unit 0 has to be chosen before its texture is
       unbound. */
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    p_glDisable(GL_BLEND);
    p_glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    p_glClear(GL_COLOR_BUFFER_BIT);
}

/* Reads whichever framebuffer is bound, so the one from scene_begin_frame must still be in place.
   The buffer needs SCENE_WIDTH x SCENE_HEIGHT x 4 bytes, and the rows arrive bottom row first. */
void scene_read(unsigned char* rgba) {
    p_glFinish();
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glReadPixels(0, 0, SCENE_WIDTH, SCENE_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

/* Call it after a successful scene_start and while the context is still current, as it goes
   through the looked-up pointers. */
void scene_stop(void) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDeleteFramebuffers(1, &framebuffer);
    p_glDeleteTextures(1, &target);
    p_glDeleteTextures(2, deckTextures);
    framebuffer = target = 0;
}

/* Decks are numbered from 1. The result is the scene's own array, not a copy, so a change made
   through it lasts for later frames. */
SceneVertex* scene_deck_vertices(int deck) {
    return deck == 1 || deck == 2 ? decks[deck - 1] : NULL;
}

/* The host draws a deck itself: its picture on its quad, at its level. */
int32_t scene_render_deck(int deck, SceneVertex* v) {
    /* Recorded before the arguments are checked, so a call with a bad deck number shows up in the
       counters as well. */
    ++scene_render_deck_calls;
    scene_render_deck_last = deck;
    if ((deck != 1 && deck != 2) || v == NULL)
        return 1;
    p_glUseProgram(0);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, deckTextures[deck - 1]);
    p_glEnable(GL_TEXTURE_2D);
    /* Vertex 0 alone supplies the level for the whole quad: deck 2's 204 becomes 0.8. */
    p_glColor4f(1.0f, 1.0f, 1.0f, (float)(v[0].color >> 24) / 255.0f);
    p_glBegin(GL_QUADS);
    p_glTexCoord2f(0.0f, 0.0f);
    p_glVertex2f(v[0].x, v[0].y);
    p_glTexCoord2f(1.0f, 0.0f);
    /* The other two corners are built from vertices 0 and 2, so the positions in 1 and 3 are not
       read. Deck 2 runs (40, 20), (600, 20), (600, 340), (40, 340). */
    p_glVertex2f(v[2].x, v[0].y);
    p_glTexCoord2f(1.0f, 1.0f);
    p_glVertex2f(v[2].x, v[2].y);
    p_glTexCoord2f(0.0f, 1.0f);
    p_glVertex2f(v[0].x, v[2].y);
    p_glEnd();
    p_glDisable(GL_TEXTURE_2D);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    return 0;
}

int32_t scene_deck_texture(int reserved, int deck, unsigned int* name) {
    (void)reserved;
    /* Only a missing output pointer is an error. An unknown deck still returns 0, with texture
       name 0. */
    if (name == NULL)
        return 1;
    *name = deck == 1 || deck == 2 ? deckTextures[deck - 1] : 0;
    return 0;
}

/* The first value climbs from 0 to 1 and comes back to 0.25 while the second is 0; the last four
   steps have the second at 1. */
const SceneStep scene_steps[] = {
    {0.0f, 0, 12345u}, {0.1f, 0, 0u},     {0.4f, 0, 0u},  {0.75f, 0, 0u},
    {0.95f, 0, 0u},    {1.0f, 0, 77777u}, {0.6f, 0, 0u},  {0.25f, 0, 0u},
    {0.3f, 1, 0u},     {0.0f, 1, 40000u}, {0.55f, 1, 0u}, {0.001f, 1, 0u},
};
/* Taken from the array itself, here 12, so adding or removing a step needs no other change in this
   table. */
const int scene_step_count = (int)(sizeof(scene_steps) / sizeof(scene_steps[0]));
