// The modal dialog in which the operator edits one channel of a device: its
// name, transport protocol and stream type, and whether the protocol and
// stream type apply to every channel of the device. The number is shown only.
#pragma once

#include "dev_data_agent.h"  // ChannelData
#include "ui/ui_window.h"

class CChannelInfoDlg : public ui::Dialog {
public:
    enum : int {
        IDC_NUMBER = 1081,
        IDC_NAME = 1066,
        IDC_GROUP = 1261,
        IDC_PROTOCOL = 1082,
        IDC_STREAM = 1033,
        IDC_APPLY_TO = 1034,
        IDC_NUMBER_LABEL = 1188,
        IDC_NAME_LABEL = 1130,
        IDC_PROTOCOL_LABEL = 1256,
        IDC_STREAM_LABEL = 1262,
        IDC_APPLY_LABEL = 1263,
    };

    CChannelInfoDlg(const ChannelData& channel, ui::Window* parent = nullptr);

    // The edited record (unchanged after cancel); 1 when the protocol and
    // stream type apply to every channel of the device, else 0.
    int GetChannelInfo(ChannelData& out) const;

    void on_ok() override;

private:
    ChannelData channel_;
    int apply_all_ = 0;
};

// Runs the dialog over the stored channel and writes the result back: this
// channel, and with "all channels" the protocol and stream type of every
// channel of its device. run shows the dialog and returns its end code (tests
// fill and end it without a screen). False when the channel cannot be read,
// the dialog was cancelled or a write failed.
bool EditStoredChannel(CDevDataAgent& db, int channel_id,
                       const std::function<int(CChannelInfoDlg&)>& run);
