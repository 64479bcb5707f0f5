/*
 * Serves the control's automation calls from two fixed tables, one of callable members and one of
 * events. A caller looks a member up by name or id, passes its Variants through check_arguments,
 * and then runs the row's handler on the control. The handlers only unpack arguments, forward them
 * to the control or store them in its fields, and wrap the result. They read arguments by position
 * and type without testing them, so the check must come first. The tables are constant, and
 * lookups return pointers into them.
 */
#include "plugra_dispatch.h"

#include <limits>

#include "base/secret_wipe.h"
#include "plugra_ctrl.h"

namespace plugra {

namespace {

using A = std::span<const Variant>;
// Needs arguments that passed check_arguments: std::get throws std::bad_variant_access on another
// type, and the span's index is not checked. The reference points into the caller's Variant, so
// anything that outlives the call has to copy the text.
const std::string& S(A a, size_t i) { return std::get<std::string>(a[i]); }
// Serves I2, UI2 and I4 alike, since Variant has a single integer alternative, int32_t. The
// narrower ranges exist only in variant_fits.
int32_t I(A a, size_t i) { return std::get<int32_t>(a[i]); }

constexpr auto M = MemberKind::Method;
constexpr auto P = MemberKind::Property;
constexpr auto B = VT::BSTR;
// As a result type it marks a member that returns no value; its handler returns an empty Variant.
constexpr auto E = VT::EMPTY;

// A property handler: get with no argument, put with one.
#define PLUGRA_PROPERTY(Name)                \
    [](CPlugraCtrl& c, A a) -> Variant {     \
        if (a.empty()) return c.Get##Name(); \
        c.Set##Name(S(a, 0));                \
        return {};                           \
    }

// Play members (P2P live and remote play, the main window's plays) are declared with their
// signatures; their handlers join the table as those parts are linked into the control.
const std::vector<DispMember> kMembers = {
    {1, "User", P, {B}, B, PLUGRA_PROPERTY(User)},
    {2, "PassWord", P, {B}, B, PLUGRA_PROPERTY(PassWord)},
    {3,
     "InitModule",
     M,
     {VT::UI2},
     VT::BOOL,
     [](CPlugraCtrl& c, A a) -> Variant { return c.InitModule(uint16_t(I(a, 0))); }},
    {4,
     "IsUpdateOcx",
     M,
     {VT::I4, VT::I2, VT::I2, VT::I2},
     VT::I4,
     [](CPlugraCtrl& c, A a) -> Variant {
         // The casts lose nothing because the declared I2 types were checked first. Without that
         // check 40000 would arrive here as -25536.
         return c.IsUpdateOcx(I(a, 0), int16_t(I(a, 1)), int16_t(I(a, 2)), int16_t(I(a, 3)));
     }},
    {5, "Url", P, {B}, B, PLUGRA_PROPERTY(Url)},
    {7,
     "Search",
     M,
     {},
     E,
     [](CPlugraCtrl& c, A) -> Variant {
         c.Search();
         return {};
     }},
    {8,
     "SelectType",
     M,
     {VT::I4},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.SelectType(I(a, 0));
         return {};
     }},
    {9,
     "SetSavePathFile",
     M,
     {B},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.SetSavePathFile(S(a, 0));
         return {};
     }},
    {11, "ShowPicBox", M, {}, B, [](CPlugraCtrl& c, A) -> Variant { return c.ShowPicBox(); }},
    {12,
     "DeleteFilePath",
     M,
     {B, B, VT::I2},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.DeleteFilePath(S(a, 0), S(a, 1), I(a, 2));
         return {};
     }},
    {14,
     "BrowseDir",
     M,
     {},
     E,
     [](CPlugraCtrl& c, A) -> Variant {
         c.BrowseDir();
         return {};
     }},
    {15,
     "OpenFolder",
     M,
     {B},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.OpenFolder(S(a, 0));
         return {};
     }},
    {18, "GetFilePath", M, {}, B, [](CPlugraCtrl& c, A) -> Variant { return c.GetFilePath(); }},
    {19,
     "ClickPicToPlay",
     M,
     {B},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.ClickPicToPlay(S(a, 0));
         return {};
     }},
    {20,
     "SetNumForOnePage",
     M,
     {VT::I4},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.SetNumForOnePage(I(a, 0));
         return {};
     }},
    {21,
     "ShowNextPagePic",
     M,
     {},
     B,
     [](CPlugraCtrl& c, A) -> Variant { return c.ShowNextPagePic(); }},
    {22,
     "SearchRecVideo",
     M,
     {B, B},
     B,
     [](CPlugraCtrl& c, A a) -> Variant { return c.SearchRecVideo(S(a, 0), S(a, 1)); }},
    {23, "ShowCapture", M, {}, B, [](CPlugraCtrl& c, A) -> Variant { return c.ShowCapture(); }},
    {24,
     "SearchCapture",
     M,
     {B, B},
     B,
     [](CPlugraCtrl& c, A a) -> Variant { return c.SearchCapture(S(a, 0), S(a, 1)); }},
    {25,
     "DeleteJpg",
     M,
     {B},
     VT::I4,
     [](CPlugraCtrl& c, A a) -> Variant { return c.DeleteJpg(S(a, 0)); }},
    {26,
     "ShowNextPageCapture",
     M,
     {},
     B,
     [](CPlugraCtrl& c, A) -> Variant { return c.ShowNextPageCapture(); }},
    {27,
     "ClickVideoToPlay",
     M,
     {},
     VT::I4,
     [](CPlugraCtrl& c, A) -> Variant { return c.ClickVideoToPlay(); }},
    {28, "GetVersion", M, {}, B, [](CPlugraCtrl& c, A) -> Variant { return c.GetVersion(); }},
    {29,
     "SetAutoPlayIp",
     M,
     {B},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.m_strAutoPlayIp = S(a, 0);
         return {};
     }},
    {30,
     "SetAutoPlayHttpPort",
     M,
     {VT::I4},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.m_nHttpPort = I(a, 0);
         return {};
     }},
    {31,
     "SetAutoPlayRtspPort",
     M,
     {VT::I4},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.m_nRtspPort = I(a, 0);
         return {};
     }},
    {32,
     "SetAutoPlayUser",
     M,
     {B},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.m_strAutoPlayUser = S(a, 0);
         return {};
     }},
    {33,
     "SetAutoPlayPwd",
     M,
     {B},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         // The old password is wiped before the assignment, which may free its buffer or overwrite
         // only the front of it, leaving old characters in memory.
         base::wipe(c.m_strAutoPlayPwd);
         c.m_strAutoPlayPwd = S(a, 0);
         return {};
     }},
    {34,
     "SetChannel",
     M,
     {VT::I4},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         // Channels count from 1 here. The live log-in passes channel - 1 to the client, so 1
         // selects the client's channel 0.
         c.m_nChannel = I(a, 0);
         return {};
     }},
    {35,
     "StartPlay",
     M,
     {},
     E,
     [](CPlugraCtrl& c, A) -> Variant {
         // Returns before the outcome is known, because a worker logs in and starts the play. The
         // page learns the result from events: GetPlayStatus (12) with 0 once the play started, or
         // TimeOut (15) when no status came in time.
         c.StartPlay();
         return {};
     }},
    {36, "AutoPlay", M, {}, VT::I4, [](CPlugraCtrl& c, A) -> Variant { return c.AutoPlay(); }},
    {37,
     "SetControlWidthAndHeight",
     M,
     {VT::I4, VT::I4},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.SetControlWidthAndHeight(I(a, 0), I(a, 1));
         return {};
     }},
    {38,
     "SetLangType",
     M,
     {VT::I4},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.SetLangType(I(a, 0));
         return {};
     }},
    {39,
     "MultiScreenAutoPlay",
     M,
     {},
     E,
     [](CPlugraCtrl& c, A) -> Variant {
         // Selects pane 0 and sets m_nMultiStart to 1 when the main window has that pane. The next
         // StartPlay then starts a play in each of the four panes instead of the selected one.
         c.MultiScreenAutoPlay();
         return {};
     }},
    {40,
     "StopSearch",
     M,
     {},
     E,
     [](CPlugraCtrl& c, A) -> Variant {
         c.StopSearch();
         return {};
     }},
    {41,
     "SetMultiPlayType",
     M,
     {VT::I4},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         // Holds only until the next pane play: ClickVideoToPlayThread sets this field again from
         // the P2P type, 0 when P2P is off and 1 otherwise. OnPlayStarted reads it to choose
         // between the pane's device and channel maps.
         c.m_nMultiPlayType = I(a, 0);
         return {};
     }},
    {42,
     "ReleaseRec",
     M,
     {},
     E,
     [](CPlugraCtrl& c, A) -> Variant {
         c.ReleaseRec();
         return {};
     }},
    {43, "Test", M, {}, VT::I4, [](CPlugraCtrl&, A) -> Variant { return int32_t(0); }},
    {44,
     "SearchPlaybackVideo",
     M,
     {},
     E,
     [](CPlugraCtrl& c, A) -> Variant {
         c.SearchPlaybackVideo();
         return {};
     }},
    {45,
     "SetP2PType",
     M,
     {VT::I4},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.SetP2PType(I(a, 0));
         return {};
     }},
    {46,
     "SetNEWP2P_LoginPathformPram",
     M,
     {B, B},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.SetNEWP2P_LoginPathformPram(S(a, 0), S(a, 1));
         return {};
     }},
    {48,
     "StartMixingRealPlay",
     M,
     {VT::UI2, VT::UI2, VT::UI2},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         // The order is channel id, stream id, total channels. All three have the same type, so
         // the check cannot notice a swap.
         c.StartMixingRealPlay(uint16_t(I(a, 0)), uint16_t(I(a, 1)), uint16_t(I(a, 2)));
         return {};
     }},
    {49,
     "SetSearchParam",
     M,
     {B, VT::UI2, VT::UI2, VT::UI2, VT::UI2, VT::UI2, VT::UI2},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.SetSearchParam(S(a, 0), uint16_t(I(a, 1)), uint16_t(I(a, 2)), uint16_t(I(a, 3)),
                          uint16_t(I(a, 4)), uint16_t(I(a, 5)), uint16_t(I(a, 6)));
         return {};
     }},
    {50, "PlaybackNextVideo", M, {}, E, [](CPlugraCtrl&, A) -> Variant { return {}; }},
    {51,
     "GetFileTotalTime",
     M,
     {},
     VT::I4,
     [](CPlugraCtrl& c, A) -> Variant { return c.GetFileTotalTime(); }},
    {52,
     "StartNewp2p",
     M,
     {},
     E,
     [](CPlugraCtrl& c, A) -> Variant {
         c.StartNewp2p();
         return {};
     }},
    {53,
     "StopPlayback",
     M,
     {},
     E,
     [](CPlugraCtrl& c, A) -> Variant {
         c.StopPlayback();
         return {};
     }},
    {54,
     "StartPlayback",
     M,
     {},
     E,
     [](CPlugraCtrl& c, A) -> Variant {
         c.StartPlayback();
         return {};
     }},
    {55,
     "SetNEWP2P_LoginDevParam",
     M,
     {B, B, B, VT::I4},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.SetNEWP2P_LoginDevParam(S(a, 0), S(a, 1), S(a, 2), I(a, 3));
         return {};
     }},
    {56,
     "InitOCX",
     M,
     {},
     E,
     [](CPlugraCtrl& c, A) -> Variant {
         c.InitOCX();
         return {};
     }},
    {57,
     "DeInitOCX",
     M,
     {},
     E,
     [](CPlugraCtrl& c, A) -> Variant {
         c.DeInitOCX();
         return {};
     }},
    {58,
     "SetControlWidthAndHeight_Auto",
     M,
     {VT::I4, VT::I4},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.SetControlWidthAndHeight_Auto(I(a, 0), I(a, 1));
         return {};
     }},
    {59,
     "SetNEWP2P_ImageName",
     M,
     {B},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.SetNEWP2P_ImageName(S(a, 0));
         return {};
     }},
    {60,
     "SetDisChName",
     M,
     {B},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         // Has no effect while the control has no play tool bar, and the name is not kept for
         // later, so a page has to call it after the main window exists.
         c.SetDisChName(S(a, 0));
         return {};
     }},
    {61,
     "setDefinitionNames",
     M,
     {B, B, B},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         // The texts go by position to the buttons of stream 0, stream 1 and stream 2.
         c.setDefinitionNames(S(a, 0), S(a, 1), S(a, 2));
         return {};
     }},
    {62,
     "PtzControl",
     M,
     {VT::I4},
     E,
     [](CPlugraCtrl& c, A a) -> Variant {
         c.PtzControl(I(a, 0));
         return {};
     }},
};

// Event ids are a number space of their own: 3 is GetIPCNum here but InitModule among the members.
// Live play fires 12 and 15 through its own constants, kEventPlayStatus and kEventTimeOut, so a
// changed id must be changed there too.
const std::vector<DispEvent> kEvents = {
    {1, "GetIPAddress", {B}},
    {3, "GetIPCNum", {B}},
    {5, "ChangeStoragePath", {B}},
    {8, "PopDeleteDlg", {}},
    {9, "SetWidthAndHeight", {}},
    {12, "GetPlayStatus", {VT::I4}},
    {13, "ClickBtnToPlay", {B}},
    {14, "GetCaptureStatus", {VT::I4}},
    {15, "TimeOut", {}},
    {16, "FinishSearch", {VT::I4}},
    {17, "SearchFailed", {}},
    // Not in the type library: a recording the control could not start (its record button is
    // off again), which the page would not hear of otherwise.
    {18, "RecordFailed", {}},
};

}  // namespace

// The switch has no default, so a compiler can warn when a new VT lacks a name. The "?" is reached
// only by a value outside the listed ones. The texts are literals and need no freeing.
const char* vt_name(VT t) {
    switch (t) {
        case VT::EMPTY:
            return "EMPTY";
        case VT::BSTR:
            return "BSTR";
        case VT::I2:
            return "I2";
        case VT::UI2:
            return "UI2";
        case VT::I4:
            return "I4";
        case VT::BOOL:
            return "BOOL";
    }
    return "?";
}

// Tests the held alternative and converts nothing: the text "5" does not fit I4, and the integer 1
// does not fit BOOL.
bool variant_fits(const Variant& v, VT t) {
    switch (t) {
        case VT::EMPTY:
            return std::holds_alternative<std::monostate>(v);
        case VT::BSTR:
            return std::holds_alternative<std::string>(v);
        case VT::BOOL:
            return std::holds_alternative<bool>(v);
        case VT::I4:
            return std::holds_alternative<int32_t>(v);
        // The limits are inclusive, so 32767 fits and 32768 does not.
        case VT::I2:
            return std::holds_alternative<int32_t>(v) && std::get<int32_t>(v) >= INT16_MIN &&
                   std::get<int32_t>(v) <= INT16_MAX;
        // 65535 fits; -1 is refused here, where a later cast to uint16_t would turn it into 65535.
        case VT::UI2:
            return std::holds_alternative<int32_t>(v) && std::get<int32_t>(v) >= 0 &&
                   std::get<int32_t>(v) <= UINT16_MAX;
    }
    return false;
}

// The spans view vectors filled during static initialisation, so another source file's static
// initialiser must not rely on them being filled yet.
std::span<const DispMember> members() { return kMembers; }
std::span<const DispEvent> events() { return kEvents; }

// The comparison is case-sensitive: "setDefinitionNames" is found only with its small s. Were a
// name listed twice, the first row would win.
const DispMember* find_member(std::string_view name) {
    for (const DispMember& m : kMembers)
        if (name == m.name) return &m;
    return nullptr;
}

// Compares ids instead of indexing, since the ids have gaps: 6, 10 and 13 give null.
const DispMember* find_member(int dispid) {
    for (const DispMember& m : kMembers)
        if (m.dispid == dispid) return &m;
    return nullptr;
}

const DispEvent* find_event(int dispid) {
    for (const DispEvent& e : kEvents)
        if (e.dispid == dispid) return &e;
    return nullptr;
}

// Looks only at the count and types, not at m.handler, so a caller still has to test for a null
// handler before invoking.
std::string check_arguments(const DispMember& m, std::span<const Variant> args) {
    // A property takes no argument (get) or its one value (put).
    if (m.kind == MemberKind::Property) {
        if (args.size() > 1) return "property " + std::string(m.name) + " takes no value or one";
        // Reading params[0] relies on every property row listing exactly one type.
        if (args.size() == 1 && !variant_fits(args[0], m.params[0]))
            return "value of " + std::string(m.name) + " must be " + vt_name(m.params[0]);
        return {};
    }
    // The count is settled first, which keeps params[i] in range in the loop below.
    if (args.size() != m.params.size())
        return std::string(m.name) + " expects " + std::to_string(m.params.size()) +
               " arguments, got " + std::to_string(args.size());
    // Stops at the first mismatch and counts from 1 in the message: DeleteFilePath with two texts
    // and 40000 fails at i = 2 and gives "argument 3 of DeleteFilePath must be I2".
    for (size_t i = 0; i < args.size(); ++i)
        if (!variant_fits(args[i], m.params[i]))
            return "argument " + std::to_string(i + 1) + " of " + m.name + " must be " +
                   vt_name(m.params[i]);
    return {};
}

}  // namespace plugra
