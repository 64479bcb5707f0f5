#include "p2p_calls.h"

#include <atomic>

namespace plugra {

namespace {

const P2PCalls kExports{};
std::atomic<const P2PCalls*> g_calls{&kExports};

}  // namespace

const P2PCalls& p2p_calls() { return *g_calls.load(); }
void set_p2p_calls(const P2PCalls* calls) { g_calls.store(calls ? calls : &kExports); }

}  // namespace plugra
