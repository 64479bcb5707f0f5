// The shipped library's boundary: every CKiro* export of the link, the audio
// exports and the LAN search exports leave libstravik.so, loaded as an outside
// program loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// The name contains slashes, so dlopen opens exactly this file and does not search the system's
// library directories.
const std::string kLibrary = std::string(SUITE_BINARY_DIR) + "/bin/libstravik.so";

// dlsym compares these strings byte for byte, so the mixed spelling _V2 and _v2 matters, and a C++
// mangled export would not be found under its plain name.
const char* const kExports[] = {
    "CKiroLinkDevice",
    "CKiroNatCheck",
    "CKiroInit",
    "CKiroStartConn",
    "CKiroClean",
    "CKiroStartVideo",
    "CKiroReadVideo",
    "CKiroStopVideo",
    "CKiroPtzCtrl",
    "CKiroSetChan",
    "CKiroGetConnQuality",
    "CKiroSetVideo",
    "CKiroStartAudio",
    "CKiroReadAudio",
    "CKiroStopAudio",
    "CKiroStartTalkback",
    "CKiroWriteData",
    "CKiroStopTalkback",
    "CKiroGetWifiAp",
    "CKiroGetWifi",
    "CKiroSetWifi",
    "CKiroSetWifiAp",
    "CKiroGetAlarm",
    "CKiroSetAlarm",
    "CKiroGetColor",
    "CKiroSetColor",
    "CKiroGetFlip",
    "CKiroSetFlip",
    "CKiroGetNetinfo",
    "CKiroSetNetinfo",
    "CKiroGetPowerfreq",
    "CKiroSetPowerfreq",
    "CKiroGetTime",
    "CKiroSetTime",
    "CKiroDevDef",
    "CKiroDevReboot",
    "CKiroRunMethod",
    "CKiroSdcFormat",
    "CKiroGetBaseinfo",
    "CKiroGetFunlist",
    "CKiroLocalSearch",
    "CKiroGetScreen",
    "CKiroExtendMethod",
    "CKiroRecList",
    "CKiroRecPlay",
    "CKiroRecStop",
    "CKiroRecAction",
    "CKiroRecSetrate",
    "CKiroRecPlanSet",
    "CKiroRecPlanGet",
    "CKiroReadVideo_V2",
    "CKiroReadAudio_v2",
    "CKiroDestroyAVData_v2",
    "CKiroGetScreen_v2",
    "CKiroDestroyScreenData_v2",
    "CKiroDestroyLocalSearchData_v2",
    "CAudioDecode",
    "CAudioEncode",
    "CKiroStartCaptureAudioAndSend",
    "CKiroInitAudioAndPlay",
    "CKiroPlayAudio",
    "CKiroUnInitAudioAndPlay",
    "CKiroLocalInit",
    "CKiroLIB_StravikInit",
    "CKiroUpdateNetStatus",
    "CKiroLIB_StravikUnInit",
    "CKiroSetOsd",
    "CKiroGetOsd",
    "CKiroNvrListDevs",
    "CKiroNvrGetDevInfo",
    "CKiroNvrSetDevInfo",
    "CKiroNvrAddDevs",
    "CKiroNvrDelDevs",
    "CKiroNvrApptoIpcInit",
    "CKiroNvrApptoIpcStartConn",
    "CKiroStartLocalConn",
};

}  // namespace

TEST(Exports, EveryExportLeavesTheLibraryAndNothingElse) {
    // Adding or removing a name stops the build until this count is changed too, so the list
    // cannot shrink unnoticed.
    static_assert(sizeof kExports / sizeof kExports[0] == 76);
    // RTLD_NOW resolves the library's undefined functions at load, so an unmet dependency fails
    // here and not at a later call. RTLD_LOCAL keeps its symbols out of the global scope.
    void* lib = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The test must stop on null: glibc takes a null handle as RTLD_DEFAULT, and the lookups below
    // would then search the test program itself.
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : kExports) EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // Internal names stay hidden.
    for (const char* name : {"lib_kiroeucconn_init", "stravik_log", "next_trans_id",
                             "message_queue_init", "kiro_rpc_RpcHeader_encode"})
        EXPECT_EQ(dlsym(lib, name), nullptr) << name;
    // One export is also called, which shows that the address found leads to working code. It must
    // happen before dlclose, after which the pointer is invalid.
    auto fixed = reinterpret_cast<int (*)()>(dlsym(lib, "CKiroLinkDevice"));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed(), 100);
    dlclose(lib);
}
