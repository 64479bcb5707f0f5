/* A plain C user of the device access API: logs in to an own-protocol device,
 * pulls live frames through the raw-data callback and stops.
 *   netcu_c_client ADDRESS PORT FRAMES   -> exit 0 once FRAMES frames arrived */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "NET_CU_API.h"

/* Written from the library's callbacks and polled by main, so all three are atomic. */
static atomic_int g_online;
static atomic_int g_frames;
static atomic_int g_empty;

static void on_event(int code, void* user) {
    (void)user;
    if (code == NET_CU_EVENT_LOGGED_IN) atomic_store(&g_online, 1);
}

static void on_raw(struct _NET_DEV_MEDIA_FRAME* frame, void* user) {
    (void)user;
    /* An empty frame still counts as arrived below; it fails the run through the exit code instead
       of stalling the wait. */
    if (!frame->data || frame->length == 0) atomic_fetch_add(&g_empty, 1);
    atomic_fetch_add(&g_frames, 1);
}

/* Polls every 10 ms, so 10 seconds is 1000 looks; returns 1 as soon as the value is reached, 0 on
   time-out. */
static int wait_for(atomic_int* value, int at_least, int seconds) {
    struct timespec step = {0, 10 * 1000 * 1000};
    for (int i = 0; i < seconds * 100; ++i) {
        if (atomic_load(value) >= at_least) return 1;
        nanosleep(&step, NULL);
    }
    return atomic_load(value) >= at_least;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s ADDRESS PORT FRAMES\n", argv[0]);
        return 2;
    }
    int want = atoi(argv[3]);
    if (!NET_CU_INIT()) return 3;

    _NET_CU_LOGIN_INFO login;
    memset(&login, 0, sizeof login);
    login.ProtocolType = NET_CU_PROTOCOL_OWN;
    /* The last byte stays zero from the memset, so a cut address is still terminated. */
    strncpy(login.Address, argv[1], sizeof login.Address - 1);
    login.Port = (uint16_t)atoi(argv[2]);
    strcpy(login.UserName, "admin");
    strcpy(login.Password, "admin");
    login.TimeoutS = 3;
    login.EventCallback = on_event;
    NET_CU_HANDLE device = 0;
    /* A log-in that was accepted is not yet online; the event callback tells when it is. */
    if (!NET_CU_LOGIN(&login, &device) || !wait_for(&g_online, 1, 10)) {
        fprintf(stderr, "no log-in\n");
        return 4;
    }

    _NET_CU_PREVIEW_INFO preview;
    memset(&preview, 0, sizeof preview);
    preview.RawData = 1;
    preview.RawCallback = on_raw;
    NET_CU_HANDLE stream = 0;
    if (!NET_CU_START_PREVIEW(device, &preview, &stream)) return 5;
    int got = wait_for(&g_frames, want, 20);
    /* Stream, device and library go down before the counters are read, so no late frame changes
       them between the printout and the exit code. */
    NET_CU_STOP_PREVIEW(stream);
    NET_CU_LOGOUT(device);
    NET_CU_RELEASE();
    printf("frames %d, empty %d\n", atomic_load(&g_frames), atomic_load(&g_empty));
    return got && atomic_load(&g_empty) == 0 ? 0 : 1;
}
