/*
 * Describes the rate-control record as three levels of tables: parameter blocks, a stream holding
 * four of them, and the configuration holding three streams. The block and stream tables are
 * reused, since their offsets count from the start of the enclosing group and the engine adds up
 * the bases on its way down. Names are compared with case, so the spelling in each row is part of
 * the format.
 */
#include "pt_settings_venc_rc.h"

namespace {

using Cbr = _NET_DEV_CBR_PARAM;
using Vbr = _NET_DEV_VBR_PARAM;
using Stream = _NET_DEV_VENC_RC_STREAM;
using Cfg = _NET_DEV_VENC_RC_PARAM_CFG;

// The CBR reserved byte travels as a number, and its last field ends in "Qp"
// where the VBR one ends in "QP"; devices use exactly these names.
constexpr pt_field kCbr[] = {
    PT_NUM(Cbr, Gop, "Gop"),
    PT_NUM(Cbr, StatTime, "StatTime"),
    PT_NUM(Cbr, SrcFrmRate, "SrcFrmRate"),
    PT_NUM(Cbr, DstFrmRate, "DstFrmRate"),
    PT_NUM(Cbr, BitRate, "BitRate"),
    PT_NUM(Cbr, FluctuateLevel, "FluctuateLevel"),
    PT_NUM(Cbr, MinIprop, "MinIprop"),
    PT_NUM(Cbr, MaxIprop, "MaxIprop"),
    PT_NUM(Cbr, MaxQp, "MaxQp"),
    PT_NUM(Cbr, MinQp, "MinQp"),
    PT_NUM(Cbr, IPQPDelta, "IPQPDelta"),
    PT_NUM(Cbr, QualityLevel, "QualityLevel"),
    PT_NUM(Cbr, MaxReEncodeTimes, "MaxReEncodeTimes"),
    PT_NUM(Cbr, Res, "Res"),
    PT_NUM(Cbr, MinIQp, "MinIQp"),
};
constexpr pt_fields kCbrFields = pt_make_fields(kCbr);

// Unlike the CBR block, the two Res bytes go as Base64 and stand before MinIprop, and row order is
// the order of the written elements.
constexpr pt_field kVbr[] = {
    PT_NUM(Vbr, Gop, "Gop"),
    PT_NUM(Vbr, StatTime, "StatTime"),
    PT_NUM(Vbr, SrcFrmRate, "SrcFrmRate"),
    PT_NUM(Vbr, DstFrmRate, "DstFrmRate"),
    PT_NUM(Vbr, MaxBitRate, "MaxBitRate"),
    PT_NUM(Vbr, MaxQp, "MaxQp"),
    PT_NUM(Vbr, MinQp, "MinQp"),
    PT_NUM(Vbr, IPQPDelta, "IPQPDelta"),
    PT_NUM(Vbr, ChangePos, "ChangePos"),
    PT_B64(Vbr, Res, "Res"),
    PT_NUM(Vbr, MinIprop, "MinIprop"),
    PT_NUM(Vbr, MaxIprop, "MaxIprop"),
    PT_NUM(Vbr, MinIQP, "MinIQP"),
};
constexpr pt_fields kVbrFields = pt_make_fields(kVbr);

// No row depends on EncType or FlowType, so neither value selects which of the four blocks is
// written.
constexpr pt_field kStream[] = {
    PT_NUM(Stream, EncType, "EncType"),
    PT_NUM(Stream, FlowType, "FlowType"),
    PT_GROUP("CbrH264Param", offsetof(Stream, CbrH264Param), kCbrFields),
    PT_GROUP("CbrH265Param", offsetof(Stream, CbrH265Param), kCbrFields),
    PT_GROUP("VbrH264Param", offsetof(Stream, VbrH264Param), kVbrFields),
    PT_GROUP("VbrH265Param", offsetof(Stream, VbrH265Param), kVbrFields),
};
constexpr pt_fields kStreamFields = pt_make_fields(kStream);

// MaxBitRate of the second stream's H.264 VBR block lies at 192 + 104 + 16 = 312. When a text
// holds only "Main", the given map marks the other two streams absent, and building with that map
// leaves them out.
constexpr pt_field kCfg[] = {
    PT_GROUP("Main", offsetof(Cfg, Main), kStreamFields),
    PT_GROUP("Second", offsetof(Cfg, Second), kStreamFields),
    PT_GROUP("Third", offsetof(Cfg, Third), kStreamFields),
};

}  // namespace

PT_CODEC(net_dev_param_venc_rc_param_cfg, PT_DEVICE, Cfg, kCfg);
