// Remote playback's share of the control's window procedure: the client's statuses -12 (the
// recording played back ended) and 1024 (playback moves on to the next result), and every
// timer of the control but the live start's. The live side (plugra_live.cpp) hands them on;
// remote playback is not linked into this build yet, so they change nothing.
#include "plugra_ctrl.h"

void CPlugraCtrl::OnPlaybackStatus(int, intptr_t) {}
void CPlugraCtrl::OnPlaybackTimer(int) {}
