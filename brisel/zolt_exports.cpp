// The Zolt* exports. Not built yet: every export returns its failure value.
#include "brisel.h"

extern "C" {

int ZoltInit(const char*) { return 0; }
int ZoltCleanup(void) { return 0; }
int ZoltGetVersion(void) { return ZOLT_VERSION; }
int ZoltSetOption(const char*, const char*) { return ZOLT_ERR_GENERIC; }
void ZoltSetLogHook(void (*)(const char*)) {}
int ZoltGetValidSocketPort(int) { return -1; }
const char* ZoltGetIPv4List(int* count) {
    if (count) *count = 0;
    return "";
}
int ZoltLogin(const char*, int, const char*, const char*, int, ZoltEventCallback, void*, int,
              int* out, const void*) {
    if (out) *out = 0;
    return ZOLT_ERR_PROTOCOL;
}
int ZoltLoginEx(const char*, ZoltEventCallback, void*, int* out) {
    if (out) *out = 0;
    return ZOLT_ERR_PROTOCOL;
}
int ZoltLogout(int login) { return login; }
int ZoltGetProtocol(int) { return 0; }
int ZoltSetWWP2PParam(int, const int*) { return 0; }
int ZoltStreamOpen(int, int, int, int, ZoltFrameCallback, void*, int* out) {
    if (out) *out = 0;
    return ZOLT_ERR_HANDLE;
}
int ZoltStreamOpenEx(const char*, ZoltFrameCallback, void*, ZoltEventCallback, void*, int* out) {
    if (out) *out = 0;
    return 0;
}
int ZoltStreamCtrl(int, int, int, int) { return ZOLT_ERR_HANDLE; }
int ZoltStreamClose(int) { return ZOLT_ERR_HANDLE; }
int ZoltTalkOpen(int, int, int, int, int, ZoltFrameCallback, void*, int* out) {
    if (out) *out = 0;
    return ZOLT_ERR_HANDLE;
}
int ZoltTalkOpenEx(const char*, int, int, int, int, ZoltFrameCallback, void*, int* out) {
    if (out) *out = 0;
    return 0;
}
int ZoltTalkSend(int, const void*, int) { return ZOLT_ERR_HANDLE; }
int ZoltTalkClose(int) { return ZOLT_ERR_HANDLE; }
int ZoltGetParam(int, int, int, void*, int, ZoltParamCallback, void*) { return ZOLT_ERR_HANDLE; }
int ZoltSetParam(int, int, int, const void*, int, int) { return ZOLT_ERR_HANDLE; }
int ZoltDevCtrl(int, int, int, int) { return ZOLT_ERR_HANDLE; }
int ZoltUpgOpen(int, const char*, int* out) {
    if (out) *out = 0;
    return ZOLT_ERR_HANDLE;
}
int ZoltUpgClose(int) { return ZOLT_ERR_HANDLE; }
int ZoltRecQuery(int, int, int, int, int, int, int) { return ZOLT_ERR_HANDLE; }
int ZoltRecOpen4Item(int, int, int, int, int, int* out) {
    if (out) *out = 0;
    return ZOLT_ERR_HANDLE;
}
int ZoltRecOpen4Time(int, int, int, int, const char*, const char*, int, int, ZoltFrameCallback,
                     void*, int* out) {
    if (out) *out = 0;
    return ZOLT_ERR_HANDLE;
}
int ZoltRecOpen4TimeEx(const char*, int, int, int, const char*, const char*, int, int,
                       ZoltFrameCallback, void*, ZoltEventCallback, void*, int* out) {
    if (out) *out = 0;
    return 0;
}
int ZoltRecOpen4TimeXM(int, const char*, const char*, const char*, int, int, ZoltFrameCallback,
                       void*, int* out) {
    if (out) *out = 0;
    return ZOLT_ERR_HANDLE;
}
int ZoltGetRecPlayUrl(int, int, int, int, char*, int) { return ZOLT_ERR_LOGIN; }
int ZoltRecCtrl(int, int, int) { return ZOLT_ERR_HANDLE; }
int ZoltRecClose(int) { return ZOLT_ERR_HANDLE; }
int ZoltMBOpen(const char*, int, ZoltSearchCallback, void*, int, int* out) {
    if (out) *out = 0;
    return 0;
}
int ZoltMBSearch(int, int) { return ZOLT_ERR_SEARCH; }
int ZoltMBSet(int, int, const char*, const char*, const char*, const void*, int, int) {
    return ZOLT_ERR_SEARCH;
}
int ZoltMBClose(int) { return 0; }

}  // extern "C"
