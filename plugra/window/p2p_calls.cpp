/*
 * Holds the table that P2P calls go through, replaceable at run time by way of one atomic pointer,
 * and ends a kept play with the stop of its kind.
 */
#include "p2p_calls.h"

#include <atomic>

namespace plugra {

namespace {

const P2PCalls kExports{};
std::atomic<const P2PCalls*> g_calls{&kExports};

}  // namespace

const P2PCalls& p2p_calls() { return *g_calls.load(); }
void set_p2p_calls(const P2PCalls* calls) { g_calls.store(calls ? calls : &kExports); }

void end_play(KeptPlay kind, p2p_handle_t* h) {
    if (!h) return;
    // Fetched once, so the type and the stop reach the same table even if another thread replaces
    // it in between.
    const P2PCalls& api = p2p_calls();
    api.SetP2PType(P2P_TYPE_NEWP2P);
    switch (kind) {
        case KeptPlay::live:
            api.RealPlayStop(h);
            break;
        case KeptPlay::mixed:
            api.MixingRealPlayStop(h);
            break;
        case KeptPlay::record:
            api.StopRecord(h);
            break;
        case KeptPlay::file:
            api.CloseRecFile(h);
            break;
        case KeptPlay::recording:
            api.StopPictrueRecord(h);
            break;
    }
}

}  // namespace plugra
