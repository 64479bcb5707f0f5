/*
 * Describes two pages that edit different halves of one snapshot record, both as choosers over the
 * device's channels. The field tables bind the controls to the timer or the alarm part, and the
 * number lists they offer are built at compile time. Each constructor then only rewords the enable
 * check box and adds its buttons.
 */
#include "snapshot_pages.h"

#include <QCheckBox>
#include <array>

#include "language.h"
#include "pt_settings_schedule.h"

namespace pages {
namespace {

using S = _NET_DEV_SNAPPIC;
using T = CTimedCaptureCfgDlg;
using L = CJointAlarmCpatureCfgDlg;

constexpr int kTextEnable = 734, kTextQuality = 1011, kTextInterval = 1012, kTextTimes = 1013;
constexpr int kTextFtp = 1014, kTextEmail = 1015, kTextSeconds = 437;

// "1" ... "100" (quality) and "0" ... "59" (the timer's seconds).
template <int From, int To>
struct Numbers {
    // Each text has room for three digits and the terminator, which comes from the zero
    // initialisation. The range must therefore stay within 0 to 999.
    static constexpr auto kTexts = [] {
        std::array<std::array<char, 4>, To - From + 1> t{};
        for (int v = From; v <= To; ++v) {
            auto& s = t[size_t(v - From)];
            int i = 0;
            if (v >= 100) s[size_t(i++)] = char('0' + v / 100);
            // For 100 the tens digit is 100 / 10 % 10 = 0, giving "100"; for 7 both branches are
            // skipped and the text is "7".
            if (v >= 10) s[size_t(i++)] = char('0' + v / 10 % 10);
            s[size_t(i)] = char('0' + v % 10);
        }
        return t;
    }();
    // The choices point into kTexts, which is static, so the pointers stay valid. Quality 1 sits
    // at index 0.
    static constexpr auto kChoices = [] {
        std::array<config::FieldChoice, To - From + 1> c{};
        for (int v = From; v <= To; ++v)
            c[size_t(v - From)] = {0, kTexts[size_t(v - From)].data(), v};
        return c;
    }();
};
using Qualities = Numbers<1, 100>;
using Seconds = Numbers<0, 59>;

const config::FieldSpec kTimedFields[] = {
    CFG_CHECK(S, TimerParam.Enable, T::IDC_ENABLE, 1008),
    CFG_CHOICE(S, TimerParam.Quality, T::IDC_QUALITY, kTextQuality, Qualities::kChoices),
    config::WithUnit(
        CFG_CHOICE(S, TimerParam.Interval, T::IDC_INTERVAL, kTextInterval, Seconds::kChoices),
        kTextSeconds),
    CFG_CHECK(S, TimerParam.Ftp, T::IDC_FTP, kTextFtp),
};
// The offset of Week places the weekly schedule in the record; the linked page's spec names no
// such offset.
const ChooserSpec kTimedSpec{{26, sizeof(S), kTimedFields},
                             T::IDC_CHANNEL,
                             ChooserItems::kChannels,
                             int(offsetof(S, Week)),
                             -1,
                             -1,
                             T::IDC_SET_TIME,
                             0,
                             true,
                             1223};

// The interval is a typed number from 0 to 255 here, not a list of 0 to 59 as on the timed page.
const config::FieldSpec kLinkedFields[] = {
    CFG_CHECK(S, AlarmParam.Enable, L::IDC_ENABLE, 1009),
    CFG_CHOICE(S, AlarmParam.Quality, L::IDC_QUALITY, kTextQuality, Qualities::kChoices),
    config::WithUnit(CFG_NUMBER(S, AlarmParam.Interval, L::IDC_INTERVAL, kTextInterval, 0, 255),
                     kTextSeconds),
    CFG_NUMBER(S, AlarmParam.Times, L::IDC_TIMES, kTextTimes, 0, 255),
    CFG_CHECK(S, AlarmParam.Ftp, L::IDC_FTP, kTextFtp),
    CFG_CHECK(S, AlarmParam.Email, L::IDC_EMAIL, kTextEmail),
};
const ChooserSpec kLinkedSpec{
    {26, sizeof(S), kLinkedFields}, L::IDC_CHANNEL, ChooserItems::kChannels};

// The enable check reads "Enable" and the page's name.
void EnableLabel(ui::Window& page, int id, int name) {
    const std::string text = GetXmlString(name);
    // Words are spaced, Chinese characters are not.
    const char* gap = !text.empty() && static_cast<unsigned char>(text[0]) < 0x80 ? " " : "";
    page.item_as<QCheckBox>(id)->setText(
        QString::fromStdString(GetXmlString(kTextEnable) + gap + text));
}

}  // namespace

CTimedCaptureCfgDlg::CTimedCaptureCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CChooserPage(owner, parent, kTimedSpec) {
    EnableLabel(*this, IDC_ENABLE, 1008);
    AddPageButtons();
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

CJointAlarmCpatureCfgDlg::CJointAlarmCpatureCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CChooserPage(owner, parent, kLinkedSpec) {
    EnableLabel(*this, IDC_ENABLE, 1009);
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

}  // namespace pages
