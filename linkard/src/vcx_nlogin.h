// One-shot platform requests (vcx_net_nlogin_request in vcx_net_api.h): the list
// of one-shot connections and its 100 ms timer.
//
// Each one-shot holds its connection (one reference, outside the connection
// list) until it is answered or given up. The timer walks a copy of the list
// (each entry referenced) with no lock held: it connects, sends the request once
// the link is up, and closes the connections of one-shots that are over. The
// answer arrives on an engine worker; an asynchronous caller's callback runs
// there, with no lock of the client held.
#pragma once

// One timer tick (every 100 ms).
int on_nlogin_timer(void* data);
// Ends every one-shot still open with VCX_E_FAIL and closes its connection
// (the client's shut-down, after the timer is gone).
void vcx_nlogin_shutdown();
