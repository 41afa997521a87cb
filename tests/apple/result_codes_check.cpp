// Compiled for the Apple targets against the stand-in SDK, never run: the
// interface's result codes keep their values where CoreFoundation's COM
// header has defined the customary names with other values, which is what
// every source file of the plug-in sees there (Velmoran.h brings in both).
#include "Velmoran.h"

static_assert(E_POINTER == static_cast<HRESULT>(0x80000005u) &&
                  E_OUTOFMEMORY == static_cast<HRESULT>(0x80000002u) &&
                  E_NOTIMPL == static_cast<HRESULT>(0x80000001u),
              "CoreFoundation's codes are in force, as on a Mac");
static_assert(MIX_S_OK == 0 && MIX_S_FALSE == 1, "success codes");
static_assert(MIX_E_NOTIMPL == static_cast<HRESULT>(0x80004001u), "not implemented");
static_assert(MIX_E_POINTER == static_cast<HRESULT>(0x80004003u), "missing pointer");
static_assert(MIX_E_OUTOFMEMORY == static_cast<HRESULT>(0x8007000Eu), "out of memory");
static_assert(MIX_CLASS_REFUSED == -1, "the factory's refusal");
