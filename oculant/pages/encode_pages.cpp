/*
 * Builds the encoding settings as tabs, one per stream, and moves each tab's values to and from
 * that stream's block of one shared record. A single field table drives the controls, the reading,
 * the writing and the refusal texts, while the device's capability masks fill the codec,
 * resolution and frame rate lists. Before a read, a query for the video standard is queued;
 * ShowMore then rebuilds the tabs from the record with the names of that standard. On a save,
 * CollectOwn lets the tabs write their blocks in turn and stops at the first refusal, remembering
 * the stream so that the right tab and control can be pointed out.
 */
#include "encode_pages.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QTabWidget>
#include <cstring>

#include "device_obj_mgr.h"
#include "language.h"
#include "page_binder.h"
#include "pt_settings_host.h"

namespace pages {
namespace {

constexpr int kTextBest = 815, kTextBetter = 816, kTextNormal = 817;
using E = _NET_DEV_ENCODE_STREAM;
using P = CEncodeParamDlg;

constexpr uint32_t kParamEncode = 13, kParamBase = 2;
// Bounds the stream texts and the per-stream capability words OfferOf reads, so a larger value
// needs room in both.
constexpr int kMaxStreams = 3;
constexpr int kDevTypeEncoder = 7;
constexpr int kStreamTexts[kMaxStreams] = {472, 473, 767};
// Must stay in rising order: OfferOf stops at the first rate above the stream's highest.
constexpr int kFrameRates[] = {5, 10, 15, 20, 25, 30, 60};
constexpr int kCodecH264 = 0;

const config::FieldChoice kMixTypes[] = {{803, nullptr, 0}, {804, nullptr, 1}};
// OnRateTypeChange depends on these values: 3 shows the QP rows, 2 lets the quality be chosen.
const config::FieldChoice kRateTypes[] = {{810, nullptr, 1}, {811, nullptr, 2}, {812, nullptr, 3}};
const config::FieldChoice kAudioInputs[] = {{0, "MIC", 0}, {0, "LINE", 1}};
const config::FieldChoice kDenoise[] = {{254, nullptr, 0}, {253, nullptr, 1}};
const config::FieldChoice kGains[] = {{1245, nullptr, 0}, {0, "Level 1", 1},  {0, "Level 2", 2},
                                      {0, "Level 3", 3},  {0, "Level 4", 4},  {0, "Level 5", 5},
                                      {0, "Level 6", 6},  {0, "Level 7", 7},  {0, "Level 8", 8},
                                      {0, "Level 9", 9},  {0, "Level 10", 10}};
const config::FieldChoice kHdmi[] = {{247, nullptr, 1}, {248, nullptr, 0}};
// HIGH must stay last, because OnCodecChange picks the last item as the profile for a newly chosen
// codec.
const config::FieldChoice kProfilesH264[] = {{0, "BASELINE", 0}, {0, "MAIN", 1}, {0, "HIGH", 2}};
const config::FieldChoice kProfilesOther[] = {{0, "MAIN", 1}};
const config::FieldChoice kIframeIntervals[] = {
    {0, "25", 25}, {0, "50", 50}, {0, "75", 75}, {0, "100", 100}};

constexpr int kTextKbps = 2510;
// "Bit rate": text 413 ("Stream" in English) names the record page's stream list.
constexpr int kTextBitRate = 1023;

// H.264 has three profiles, the other codecs MAIN alone.
std::span<const config::FieldChoice> Profiles(bool h264) {
    if (h264) return kProfilesH264;
    return kProfilesOther;
}

// Page-filled lists (no choices in the table) take only what their items
// carry: the capabilities' offer. The frame rate and the I-frame interval
// are editable lists: their items are suggestions (the frame rates up to the
// stream's highest), and the edit shows and writes any rate or interval.
const config::FieldSpec kFields[] = {
    CFG_CHOICE(E, EncodeLevel, P::IDC_PROFILE, 801, {}),
    CFG_CHOICE(E, StreamMixType, P::IDC_STREAM_TYPE, 802, kMixTypes),
    CFG_EDIT_LIST(E, FrameRate, P::IDC_FRAME_RATE, 410, 1, INT32_MAX, {}),
    CFG_EDIT_LIST(E, IframeInterval, P::IDC_IFRAME, 806, 1, INT32_MAX, kIframeIntervals),
    CFG_CHOICE(E, VideoEncodeType, P::IDC_CODEC, 807, {}),
    CFG_CHOICE(E, ImageResolution, P::IDC_RESOLUTION, 406, {}),
    CFG_CHOICE(E, QPValue, P::IDC_QUALITY, 798, {}),
    CFG_CHOICE(E, BitRateType, P::IDC_RATE_TYPE, 809, kRateTypes),
    config::WithUnit(CFG_NUMBER(E, BitRate, P::IDC_BIT_RATE, kTextBitRate, 1, INT32_MAX),
                     kTextKbps),
    CFG_NUMBER(E, IQpValue, P::IDC_IQP, 1241, 0, INT32_MAX),
    CFG_NUMBER(E, PQpValue, P::IDC_PQP, 1242, 0, INT32_MAX),
    CFG_CHOICE(E, AudioInputMode, P::IDC_AUDIO_INPUT, 813, kAudioInputs),
    CFG_CHOICE(E, AudioEncodeType, P::IDC_AUDIO_CODEC, 814, {}),
    CFG_CHOICE(E, HdmiEncAutoAdp, P::IDC_HDMI, 1236, {}),
    CFG_CHOICE(E, AudioInputGain, P::IDC_IN_GAIN, 1243, {}),
    CFG_CHOICE(E, AudioOutputGain, P::IDC_OUT_GAIN, 1244, {}),
    CFG_CHOICE(E, AudioDenoise, P::IDC_DENOISE, 1323, kDenoise),
};

// The position is both the bit in VideoEncType and the value stored for the codec, so entries
// cannot be reordered.
const char* const kCodecNames[] = {"H264", "MJPEG", "JPEG", "MPEG4", "H265"};
const char* const kAudioNames[] = {"G711A", "G711U", "G726", "AAC"};
// The position is the bit in the stream's resolution mask and also the stored value: 1920*1080 is
// bit 14 and is written as 14. New names can go only at the end.
const char* const kResolutions[] = {"176*144",   "352*288",   "704*288",   "704*576",   "160*112",
                                    "320*240",   "640*480",   "800*600",   "1024*768",  "1280*800",
                                    "1280*1024", "1600*1200", "1280*720",  "1280*960",  "1920*1080",
                                    "2048*1536", "2592*1520", "2592*1944", "3840*2160", "640*360",
                                    "320*180",   "2048*1520", "2560*1440"};

// Reads the 32-bit word of stream s out of a byte array, for s = 2 the bytes 8 to 11. It checks no
// bounds; OfferOf tests s first. The memcpy avoids an unaligned read.
uint32_t Word(const uint8_t* bytes, int s) {
    uint32_t v;
    memcpy(&v, bytes + 4 * s, 4);
    return v;
}

QComboBox* List(const ui::Window& w, int id) { return w.item_as<QComboBox>(id); }

// The value travels as item data, so readers use currentData() and do not depend on an item's
// position in the list.
void Fill(QComboBox* list, const std::vector<std::pair<std::string, int>>& items) {
    list->clear();
    for (const auto& [text, value] : items)
        list->addItem(QString::fromStdString(text), QVariant::fromValue<qlonglong>(value));
}

// The form row of a control (rows in table order).
int RowOf(int control) {
    // The index serves as the form's row number, which holds as long as BuildControls lays out one
    // row per table entry.
    for (size_t i = 0; i < std::size(kFields); ++i)
        if (kFields[i].control == control) return int(i);
    return -1;
}

}  // namespace

// Turns each set bit into a list item that carries the bit number as its value: a VideoEncType of
// 0x11 offers H264 (0) and H265 (4).
StreamOffer OfferOf(const _NET_DEV_CAPABILITIES& caps, int s, bool pal) {
    StreamOffer o;
    for (int bit = 0; bit < 5; ++bit)
        if (caps.VideoEncType & (1u << bit)) o.codecs.emplace_back(kCodecNames[bit], bit);
    for (int bit = 0; bit < 4; ++bit)
        if (caps.AudioEncType & (1u << bit)) o.audio_codecs.emplace_back(kAudioNames[bit], bit);
    // The codec masks belong to the whole device and are already read; a stream out of range gets
    // no resolutions or frame rates, and no word past the arrays is touched.
    if (s < 0 || s >= kMaxStreams) return o;
    const uint32_t mask = Word(caps.Resolution, s);
    for (int bit = 0; bit < int(std::size(kResolutions)); ++bit) {
        if (!(mask & (1u << bit))) continue;
        std::string name = kResolutions[bit];
        // Only the shown name changes for NTSC; the stored value stays the bit number.
        if (!pal && bit == 1) name = "352*240";
        if (!pal && bit == 3) name = "704*480";
        o.resolutions.emplace_back(name, bit);
    }
    // With a highest rate of 25 the items are 5, 10, 15, 20 and 25; with 0 the list stays empty.
    const uint32_t highest = Word(caps.FPS, s);
    for (int rate : kFrameRates) {
        if (uint32_t(rate) > highest) break;
        o.frame_rates.emplace_back(std::to_string(rate), rate);
    }
    return o;
}

// Maps 0..39 to entry 0, 40..79 to 1 and 80..100 to 2. A stored 60 gives entry 1, whose own value
// is 79.
int QualityIndex(int32_t qp) {
    if (qp < 0) return -1;
    return qp <= 39 ? 0 : qp <= 79 ? 1 : qp <= 100 ? 2 : -1;
}

// Gives the upper end of the entry's range, so QualityIndex maps each value back to its entry. Any
// index other than 0 or 1 gives 100.
int32_t QualityValue(int index) { return index == 0 ? 39 : index == 1 ? 79 : 100; }

// ---- CEncodeParamDlg ---------------------------------------------------------------

CEncodeParamDlg::CEncodeParamDlg(ui::Window* parent, int stream, bool pal,
                                 const _SERVER_INFO__& device)
    : ui::Window(parent), stream_(stream), vyr_(device.ProtocolType == NET_CU_PROTOCOL_VYR) {
    form_ = new QFormLayout(widget());
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    config::BuildControls(*this, kFields, form_);
    // The lists are filled after BuildControls has made them and before LoadStream, which selects
    // stored values among their items.
    const StreamOffer offer = OfferOf(device.Capability, stream, pal);
    Fill(List(*this, IDC_CODEC), offer.codecs);
    Fill(List(*this, IDC_RESOLUTION), offer.resolutions);
    Fill(List(*this, IDC_FRAME_RATE), offer.frame_rates);
    Fill(List(*this, IDC_AUDIO_CODEC), offer.audio_codecs);
    Fill(List(*this, IDC_QUALITY), {{GetXmlString(kTextBest), QualityValue(0)},
                                    {GetXmlString(kTextBetter), QualityValue(1)},
                                    {GetXmlString(kTextNormal), QualityValue(2)}});
    // For other device types the list stays empty as well as disabled.
    if (device.Capability.DevType == kDevTypeEncoder)
        config::FillChoices(item(IDC_HDMI), kHdmi);
    else
        enable_item(IDC_HDMI, false);
    if (!vyr_) {
        config::FillChoices(item(IDC_IN_GAIN), kGains);
        config::FillChoices(item(IDC_OUT_GAIN), kGains);
    } else {
        enable_item(IDC_IN_GAIN, false);
        enable_item(IDC_OUT_GAIN, false);
    }
    // The activated signal comes from the operator's choice, not from a selection made by code, so
    // loading a record does not run OnCodecChange and replace the stored profile.
    QObject::connect(List(*this, IDC_CODEC), &QComboBox::activated, widget(),
                     [this] { OnCodecChange(); });
    QObject::connect(List(*this, IDC_RATE_TYPE), &QComboBox::activated, widget(),
                     [this] { OnRateTypeChange(); });
}

config::FieldTable CEncodeParamDlg::Fields() { return kFields; }

void CEncodeParamDlg::LoadStream(const config::RecordBytes& record) {
    // Blocks lie one after another by stream: with 80-byte blocks, stream 2 starts at byte 160.
    const uint32_t base = uint32_t(stream_ * sizeof(E));
    E block;
    memcpy(&block, record.data() + base, sizeof block);
    // The profile items depend on the codec and must be there before ShowForm selects one. The
    // codec is taken from the record because its control does not show the stored value yet.
    config::FillChoices(item(IDC_PROFILE), Profiles(block.VideoEncodeType == kCodecH264));
    config::Form form;
    config::ReadFields(kFields, record.data(), record.size(), form, base, record.given());
    config::ShowForm(*this, kFields, form);
    // Quality entries stand for ranges of the stored QP; a QP past them is shown as it is.
    QComboBox* quality = List(*this, IDC_QUALITY);
    // Runs after ShowForm so that the range entry replaces whatever was selected for the raw QP. A
    // value not given leaves the list without a selection.
    if (form[IDC_QUALITY].given == config::Given::kNo)
        quality->setCurrentIndex(-1);
    else if (const int index = QualityIndex(block.QPValue); index >= 0)
        config::SelectValue(quality, QualityValue(index));
    else
        config::SelectValue(quality, block.QPValue);
    // Showing the form raises no activated signal, so the rows are matched to the loaded rate type
    // here.
    OnRateTypeChange();
}

// Writes at the same offset LoadStream read from; a refusal names the control but not the stream,
// which CollectOwn adds.
config::Refusal CEncodeParamDlg::SaveStream(config::RecordBytes& record) const {
    return config::WriteFields(kFields, config::CollectForm(*this, kFields), record.data(),
                               record.size(), uint32_t(stream_ * sizeof(E)), record.given());
}

void CEncodeParamDlg::OnCodecChange() {
    QComboBox* codec = List(*this, IDC_CODEC);
    QComboBox* profile = List(*this, IDC_PROFILE);
    // Nothing is selected, so there is no codec to derive profiles from and the present ones stay.
    if (codec->currentIndex() < 0) return;
    const bool h264 = codec->currentData().toLongLong() == kCodecH264;
    config::FillChoices(profile, Profiles(h264));
    profile->setCurrentIndex(profile->count() - 1);  // HIGH, or MAIN alone
    // The selection was made by code, so it has to be marked as an edit for the new profile to
    // count as a change along with the codec.
    config::MarkEdited(profile);
}

// Type 3 swaps the quality and bit rate rows for the two QP rows, which stay hidden on VYR
// devices. An empty selection reads as 0: quality and bit rate show, with quality disabled.
void CEncodeParamDlg::OnRateTypeChange() {
    const int type = int(List(*this, IDC_RATE_TYPE)->currentData().toLongLong());
    const bool qp = type == 3;
    form_->setRowVisible(RowOf(IDC_QUALITY), !qp);
    form_->setRowVisible(RowOf(IDC_BIT_RATE), !qp);
    form_->setRowVisible(RowOf(IDC_IQP), qp && !vyr_);
    form_->setRowVisible(RowOf(IDC_PQP), qp && !vyr_);
    config::EnableField(List(*this, IDC_QUALITY), type == 2);
}

// ---- CEncodeConfigDlg ---------------------------------------------------------------

CEncodeConfigDlg::CEncodeConfigDlg(config::ParamOwner& owner, ui::Window* parent)
    : CChooserPage(owner, parent,
                   ChooserSpec{{kParamEncode, sizeof(_NET_DEV_ENCODECFG), {}},
                               IDC_CHANNEL,
                               ChooserItems::kChannels}) {
    // The page's own field table is empty because the tabs handle the fields; the tab widget stays
    // empty until ShowMore.
    tabs_ = new QTabWidget;
    add_item(IDC_TABS, tabs_);
    content()->addWidget(tabs_);
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

// QTabWidget::clear takes the pages out without deleting them; streams_ owns them and frees them
// afterwards.
CEncodeConfigDlg::~CEncodeConfigDlg() {
    tabs_->clear();
    streams_.clear();
}

void CEncodeConfigDlg::BeforeLoad(uint32_t channel) {
    // The runner answers in order: the standard is known before the record shows.
    struct Job {
        _NET_DEV_BASECFG base{};
        config::Answer answer;
    };
    // Shared by both closures, since the query fills it and the answer reads it after BeforeLoad
    // has returned. The link is captured by reference and must outlive the job.
    auto job = std::make_shared<Job>();
    config::DeviceLink& link = owner().link();
    const config::Target target = owner().target();
    owner().runner().Run(
        [job, &link, target, channel] {
            job->answer = link.Query(target, config::ParamRequest{kParamBase, channel}, &job->base,
                                     sizeof job->base);
        },
        alive_.guard([job](CEncodeConfigDlg& p) {
            // An unknown standard reads as PAL.
            p.pal_ = !job->answer.ok() || job->base.VideoMode == 0;
        }));
}

// Rebuilds all tabs on each read, because the resolution names depend on pal_. Pointers to earlier
// tabs are invalid afterwards.
void CEncodeConfigDlg::ShowMore(const config::RecordBytes& record) {
    tabs_->clear();
    streams_.clear();
    // A device reporting five streams gets three tabs. Tab index, position in streams_ and stream
    // number are the same, which CollectOwn and RefusalControl rely on.
    const int count = std::min<int>(owner().device().Capability.StreamCount, kMaxStreams);
    for (int s = 0; s < count; ++s) {
        auto page = std::make_unique<CEncodeParamDlg>(this, s, pal_, owner().device());
        page->LoadStream(record);
        tabs_->addTab(page->widget(), QString::fromStdString(GetXmlString(kStreamTexts[s])));
        streams_.push_back(std::move(page));
    }
}

// Stops at the first refusal and brings that tab to the front; the tabs before it have already
// written into the record.
config::Refusal CEncodeConfigDlg::CollectOwn(config::RecordBytes& record) {
    refused_stream_ = -1;
    for (const auto& page : streams_) {
        if (config::Refusal r = page->SaveStream(record)) {
            refused_stream_ = page->stream();
            tabs_->setCurrentIndex(page->stream());
            return r;
        }
    }
    return {};
}

// Qt keeps a child's own disabled state, so a control such as the HDMI list stays off when the
// tabs are enabled again.
void CEncodeConfigDlg::StatusMore(bool usable) { tabs_->setEnabled(usable); }

// Adds one section per tab to those of the base, at the tab's block offset. The page pointers hold
// until the next ShowMore.
std::vector<config::CParamPage::Section> CEncodeConfigDlg::Sections() const {
    std::vector<Section> out = CChooserPage::Sections();
    for (const auto& page : streams_)
        out.push_back({page.get(), kFields, uint32_t(page->stream() * sizeof(E)),
                       kStreamTexts[page->stream()]});
    return out;
}

std::string CEncodeConfigDlg::RefusalLine(const config::Refusal& refusal) const {
    return config::RefusalText(kFields, refusal);
}

// Control ids repeat on each tab, so the remembered stream decides which one is meant; without a
// refused stream the result is null.
QWidget* CEncodeConfigDlg::RefusalControl(const config::Refusal& refusal) const {
    return refused_stream_ >= 0 ? streams_[size_t(refused_stream_)]->item(refusal.control)
                                : nullptr;
}

}  // namespace pages
