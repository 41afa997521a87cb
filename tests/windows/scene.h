/*
 * The scene that every test host of the plug-in draws, the same on Windows
 * (under Wine) and on Linux: a 640 x 360 framebuffer object, two deck
 * pictures, the host's deck services, and the moves to play. Written in C
 * with OpenGL reached through a lookup function only, so that the MinGW C
 * host, the MSVC-ABI C++ host and the Linux reference all compile this one
 * file and draw exactly the same frames around the plug-in's.
 */
#ifndef VELMORAN_TEST_SCENE_H
#define VELMORAN_TEST_SCENE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SCENE_WIDTH = 640, SCENE_HEIGHT = 360, SCENE_FRAME_BYTES = SCENE_WIDTH * SCENE_HEIGHT * 4 };

/* The host's vertex record as the interface lays it out: 24 bytes. */
typedef struct SceneVertex {
    float x, y, z;
    uint32_t color; /* alpha in the top eight bits */
    float tu, tv;
} SceneVertex;

/* An OpenGL entry point by name, from the context current on this thread. */
typedef void (*SceneProc)(void);
typedef SceneProc (*SceneLookup)(const char* name);

/* Finds the entry points, makes the framebuffer and the deck pictures. 0 on
 * success; otherwise the name of what is missing. */
const char* scene_start(SceneLookup lookup);
/* Binds the framebuffer with pixel matrices (y down), clears it to black and
 * leaves the state a host hands a plug-in: no program, unit 0, no blending. */
void scene_begin_frame(void);
/* The framebuffer, bottom row first, RGBA: SCENE_FRAME_BYTES bytes. */
void scene_read(unsigned char* rgba);
void scene_stop(void);

/* The deck services, as the host hands them to the plug-in. */
SceneVertex* scene_deck_vertices(int deck);
int32_t scene_render_deck(int deck, SceneVertex* vertices);
int32_t scene_deck_texture(int reserved, int deck, unsigned int* name);
/* How often RenderDeck was called, and for which deck last. */
extern int scene_render_deck_calls;
extern int scene_render_deck_last;

/* The frames drawn: a move from deck 1 to deck 2, one back, and one with
 * "Reverse" on. A step at rest (0 or 1) is where the plug-in draws the move's
 * noise row from rand(): the host seeds the generator first with `srandSeed`,
 * so that it knows the value taken. */
typedef struct SceneStep {
    float position;
    int reverse;
    unsigned int srandSeed; /* at rest: the seed; 0 elsewhere */
} SceneStep;
extern const SceneStep scene_steps[];
extern const int scene_step_count;

#ifdef __cplusplus
}
#endif

#endif
