/*
 * Ties the encoding, video effect, serial port and PTZ structs to the names used in their bodies.
 * One table of stream rows serves three streams, and some groups exist only as a level in the
 * body. The PTZ command is the special case: its operand is a union, so conditional groups choose
 * by Action which view of the same bytes is written. Without the conditions, one operand would go
 * out under every group name.
 */
#include "pt_control_ptz_encode.h"

namespace {

using Stream = _NET_DEV_ENCODE_STREAM;
using Encode = _NET_DEV_ENCODECFG;
using Effect = _NET_DEV_VIDEO_INPUT_EFFECT;
using Serial = _NET_DEV_SERIAL_CFG;
using PtzCfg = _NET_DEV_PTZ_CFG;
using PtzCtrl = _NET_DEV_PTZ_CTRL;
using PtzItem = _NET_DEV_PTZ_ITEM;
using D3D = _NET_DEV_PTZ_D3D;
using Aux = _NET_DEV_PTZ_AUX;

// Offsets count from one Stream and not from Encode, which lets the table serve three streams. A
// row added here appears in Main, Second and Third alike.
constexpr pt_field kStream[] = {
    PT_NUM(Stream, EncodeLevel, "EncodeLevel"),
    PT_NUM(Stream, StreamMixType, "StreamMixType"),
    PT_NUM(Stream, FrameRate, "FrameRate"),
    PT_NUM(Stream, IsFrameRatePreferred, "IsFrameRatePreferred"),
    PT_NUM(Stream, IframeInterval, "IframeInterval"),
    PT_NUM(Stream, VideoEncodeType, "VideoEncodeType"),
    PT_NUM(Stream, VideoFormat, "VideoFormat"),
    PT_NUM(Stream, ImageResolution, "ImageResolution"),
    PT_NUM(Stream, QPValue, "QPValue"),
    PT_NUM(Stream, BitRateType, "BitRateType"),
    PT_NUM(Stream, BitRate, "BitRate"),
    PT_NUM(Stream, AudioInputMode, "AudioInputMode"),
    PT_NUM(Stream, AudioEncodeType, "AudioEncodeType"),
    PT_NUM(Stream, HdmiEncAutoAdp, "HdmiEncAutoAdp"),
    PT_NUM(Stream, AudioInputGain, "AudioInputGain"),
    PT_NUM(Stream, AudioOutputGain, "AudioOutputGain"),
    PT_NUM(Stream, IQpValue, "IQpValue"),
    PT_NUM(Stream, PQpValue, "PQpValue"),
    PT_NUM(Stream, GOPMode, "GOPMode"),
    PT_NUM(Stream, AudioDenoise, "AudioDenoise"),
};
constexpr pt_fields kStreamFields = pt_make_fields(kStream);
// Each group brings the offset of its own member; a repeated offset would carry one stream's
// values under two names.
constexpr pt_field kEncode[] = {
    PT_GROUP("Main", offsetof(Encode, Main), kStreamFields),
    PT_GROUP("Second", offsetof(Encode, Second), kStreamFields),
    PT_GROUP("Third", offsetof(Encode, Third), kStreamFields),
};

constexpr pt_field kCustom[] = {
    PT_NUM(Effect, Contrast, "Contrast"),
    PT_NUM(Effect, Bright, "Bright"),
    PT_NUM(Effect, Hue, "Hue"),
    PT_NUM(Effect, Saturation, "Saturation"),
    PT_NUM(Effect, Sharpness, "Sharpness"),
};
constexpr pt_fields kCustomFields = pt_make_fields(kCustom);
// The custom values are plain members of Effect, at 4 to 20, and kCustom already counts from its
// start, so CustomizeMode adds 0. The group has no condition and is carried whatever EffectMode
// holds.
constexpr pt_field kEffect[] = {
    PT_NUM(Effect, EffectMode, "EffectMode"),
    PT_GROUP("CustomizeMode", 0, kCustomFields),
};

constexpr pt_field kSerial[] = {
    PT_NUM(Serial, SerialNo, "SerialNo"), PT_NUM(Serial, WorkMode, "WorkMode"),
    PT_NUM(Serial, AlarmBox, "AlarmBox"), PT_NUM(Serial, BaudRate, "BaudRate"),
    PT_NUM(Serial, DataBit, "DataBit"),   PT_NUM(Serial, StopBit, "StopBit"),
    PT_NUM(Serial, Verify, "Verify"),     PT_NUM(Serial, FlowControl, "FlowControl"),
};

constexpr pt_field kPtzCfg[] = {
    PT_NUM(PtzCfg, SerialNo, "SerialNo"),     PT_NUM(PtzCfg, PtzAddr, "PtzAddr"),
    PT_NUM(PtzCfg, Protol, "Protol"),         PT_NUM(PtzCfg, BaudRate, "BaudRate"),
    PT_NUM(PtzCfg, DataBit, "DataBit"),       PT_NUM(PtzCfg, StopBit, "StopBit"),
    PT_NUM(PtzCfg, Verify, "Verify"),         PT_NUM(PtzCfg, FlowControl, "FlowControl"),
    PT_NUM(PtzCfg, ByPassMode, "ByPassMode"), PT_B64(PtzCfg, Res, "Res"),
};

// Offsets count from the start of the operand: Name is at 8 here and at 12 + 8 = 20 in PtzCtrl.
// The same rows serve Preset, Cruise and Pattern.
constexpr pt_field kItem[] = {
    PT_NUM(PtzItem, Valid, "Valid"),
    PT_NUM(PtzItem, No, "No"),
    PT_TEXT(PtzItem, Name, "Name"),
};
constexpr pt_fields kItemFields = pt_make_fields(kItem);
// Lies over the same bytes as an item: XOffset shares its four bytes with Valid, and YOffset with
// No.
constexpr pt_field kD3D[] = {
    PT_NUM(D3D, XOffset, "XOffset"),
    PT_NUM(D3D, YOffset, "YOffset"),
    PT_NUM(D3D, Amplify, "Amplify"),
};
constexpr pt_fields kD3DFields = pt_make_fields(kD3D);
// This No sits at the start of the operand, over an item's Valid; an item's own No lies four bytes
// further on. Filling the wrong view gives a wrong number, not an error.
constexpr pt_field kAux[] = {PT_NUM(Aux, No, "No")};
constexpr pt_fields kAuxFields = pt_make_fields(kAux);

// The writer picks the operand's group by the action; the reader walks every
// group that Param holds, whatever the action, each over the same bytes.
constexpr size_t kAction = offsetof(PtzCtrl, Action);
// The union follows three four-byte numbers, so this is 12 for each of its views.
constexpr size_t kOperand = offsetof(PtzCtrl, Param);
// A condition holds a single value, so Preset needs a row each for 10, 11 and 12, alike in all but
// the action. Action 25 picks D3D, while an action without a row, such as 1, picks no group and
// its operand is not written. A new action with an operand needs its row here.
constexpr pt_field kParam[] = {
    pt_when(PT_GROUP("Preset", kOperand, kItemFields), kAction, 10),
    pt_when(PT_GROUP("Preset", kOperand, kItemFields), kAction, 11),
    pt_when(PT_GROUP("Preset", kOperand, kItemFields), kAction, 12),
    pt_when(PT_GROUP("Cruise", kOperand, kItemFields), kAction, 23),
    pt_when(PT_GROUP("Pattern", kOperand, kItemFields), kAction, 29),
    pt_when(PT_GROUP("Pattern", kOperand, kItemFields), kAction, 30),
    pt_when(PT_GROUP("D3D", kOperand, kD3DFields), kAction, 25),
    pt_when(PT_GROUP("Aux", kOperand, kAuxFields), kAction, 32),
    pt_when(PT_GROUP("Aux", kOperand, kAuxFields), kAction, 33),
};
constexpr pt_fields kParamFields = pt_make_fields(kParam);
// Param adds 0 although the member starts at 12, because kAction and kOperand already count from
// the start of PtzCtrl. Adding 12 here would move the operand to 24 and test its first number in
// place of Action.
constexpr pt_field kPtzCtrl[] = {
    PT_NUM(PtzCtrl, Action, "Action"),
    PT_NUM(PtzCtrl, Flag, "Flag"),
    PT_NUM(PtzCtrl, Speed, "Speed"),
    PT_GROUP("Param", 0, kParamFields),
};

}  // namespace

PT_CODEC(net_dev_param_encodecfg, PT_DEVICE, Encode, kEncode);
PT_CODEC(net_dev_param_videoin_effect, PT_DEVICE, Effect, kEffect);
PT_CODEC(net_dev_param_serial_cfg, PT_DEVICE, Serial, kSerial);
PT_CODEC(net_dev_param_ptz_cfg, PT_DEVICE, PtzCfg, kPtzCfg);
PT_CODEC(net_dev_msg_ptz_control, PT_DEVICE, PtzCtrl, kPtzCtrl);
