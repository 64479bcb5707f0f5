// A program built as an outside integrator builds it: the public header alone (only the
// library's own folder on the include path), C++17, warnings as errors. It links the library
// and makes calls that need no peer; the exit status says which check failed.
#include "lantra.h"

#include <memory>

int main() {
    if (S_P2P_GetP2PType() != P2P_TYPE_NEWP2P) return 2;
    if (S_P2P_Initializ() != P2P_OK) return 3;
    p2p_play_param_t play{};
    if (S_P2P_RealPlayStop(play.handle) != P2P_ERR_HANDLE) return 4;
    auto search = std::make_unique<p2p_record_search_t>();
    int err = 0;
    if (S_P2P_StartSearchRecordFile(search.get(), &err) != nullptr || err != P2P_ERR_HANDLE)
        return 5;
    if (S_P2P_SetP2PType(P2P_TYPE_OFF) != P2P_OK ||
        S_P2P_StartSearchRecordFile(search.get(), &err) != nullptr || err != P2P_ERR_TYPE)
        return 6;
    S_P2P_SetP2PType(P2P_TYPE_NEWP2P);
    return S_P2P_DeInitialize() == P2P_OK ? 0 : 7;
}
