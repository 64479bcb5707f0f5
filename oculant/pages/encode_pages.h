// The encoding page (parameter 13, by channel): one tab per stream the
// device reports (at most three), each a CEncodeParamDlg over its 80-byte
// block of the record. The codec, resolution and audio codec lists hold
// only what the device's capabilities offer: a value it did not offer cannot
// be chosen, and a stored value the lists do not hold goes back unchanged
// unless the operator picks an offered one. The frame rate and the I-frame
// interval are editable lists: they show the stored value whatever their
// items, and write what the operator picked or typed. Streams without a tab
// and fields no control shows go back as the device sent them.
//
// The device's video standard (general settings, parameter 2) is read before
// every read of the record: PAL and NTSC name two resolutions differently.
#pragma once

#include <memory>
#include <vector>

#include "base/alive.h"
#include "chooser_page.h"
#include "pt_control_capabilities.h"
#include "pt_encode_cfg.h"

struct _SERVER_INFO__;

class QTabWidget;
class QFormLayout;

namespace pages {

// What a stream's lists offer.
struct StreamOffer {
    std::vector<std::pair<std::string, int>> codecs, resolutions, frame_rates, audio_codecs;
};
// From the capability block: stream `s`'s resolution mask and highest frame
// rate, the codec masks; `pal` names the PAL or NTSC resolutions.
StreamOffer OfferOf(const _NET_DEV_CAPABILITIES& caps, int s, bool pal);
// The quality list's entry for a stored QP value (-1 none) and the value an
// entry writes.
int QualityIndex(int32_t qp);
int32_t QualityValue(int index);

class CEncodeParamDlg : public ui::Window {
public:
    enum : int {
        IDC_PROFILE = 1382,
        IDC_STREAM_TYPE = 1034,
        IDC_FRAME_RATE = 1035,
        IDC_IFRAME = 1036,
        IDC_CODEC = 1037,
        IDC_RESOLUTION = 1039,
        IDC_QUALITY = 1040,
        IDC_RATE_TYPE = 1041,
        IDC_BIT_RATE = 1048,
        IDC_AUDIO_INPUT = 1043,
        IDC_AUDIO_CODEC = 1044,
        IDC_HDMI = 1042,
        IDC_IN_GAIN = 1045,
        IDC_OUT_GAIN = 1046,
        IDC_IQP = 1049,
        IDC_PQP = 1050,
        IDC_DENOISE = 1047,
    };
    CEncodeParamDlg(ui::Window* parent, int stream, bool pal, const _SERVER_INFO__& device);

    int stream() const { return stream_; }
    // The stream's block of the record (240 bytes) as the device sent it.
    void LoadStream(const config::RecordBytes& record);
    // Writes what the operator changed into the stream's block.
    config::Refusal SaveStream(config::RecordBytes& record) const;
    // The codec list changed: the profiles it allows.
    void OnCodecChange();
    // The bit-rate type decides which of quality, bit rate and QP show.
    void OnRateTypeChange();
    static config::FieldTable Fields();

private:
    int stream_;
    bool vyr_;
    QFormLayout* form_ = nullptr;
};

class CEncodeConfigDlg : public CChooserPage {
public:
    enum : int { IDC_CHANNEL = 1384, IDC_TABS = 1385, IDC_REFRESH = 1453, IDC_SAVE = 1454 };
    CEncodeConfigDlg(config::ParamOwner& owner, ui::Window* parent);
    ~CEncodeConfigDlg() override;

    bool pal() const { return pal_; }
    int streams() const { return int(streams_.size()); }
    CEncodeParamDlg* stream(int s) const { return streams_[size_t(s)].get(); }
    QTabWidget* tabs() const { return tabs_; }

protected:
    void BeforeLoad(uint32_t channel) override;
    void ShowMore(const config::RecordBytes& record) override;
    config::Refusal CollectOwn(config::RecordBytes& record) override;
    void StatusMore(bool usable) override;
    std::string RefusalLine(const config::Refusal& refusal) const override;
    QWidget* RefusalControl(const config::Refusal& refusal) const override;
    std::vector<Section> Sections() const override;

private:
    QTabWidget* tabs_ = nullptr;
    std::vector<std::unique_ptr<CEncodeParamDlg>> streams_;
    bool pal_ = true;
    int refused_stream_ = -1;
    base::Alive<CEncodeConfigDlg> alive_{this};
};

}  // namespace pages
