/*
 * Maps the camera-side records to and from named elements: day/night switching, image parameters,
 * the region of interest, stabilisation, the camera module and the twin view settings. There is no
 * logic of its own here, only constant field tables and the codecs that bind them to records. A
 * nested record gets its own table, which is wrapped and then opened by a group at that record's
 * offset. The shared tables for time segments and areas are used in the same way.
 */
#include "pt_image_camera.h"

namespace {

using DayNight = _NET_DEV_DAYNIGHT;
using Camera = _NET_DEV_CAMERACFG;
using Param = _NET_DEV_CAMERA_PARAM;
using Roi = _NET_DEV_ROI;
using Dis = _NET_DEV_DIS_CFG;
using Ois = _NET_DEV_OIS_CFG;
using Is = _NET_DEV_IS_CFG;
using PvCam = _NET_DEV_PV_CAM_CFG;
using Cam = _NET_DEV_CAM_CFG;
using Twin = _NET_DEV_TWIN_ONE_CFG;

// Segs is a list without a count member, unlike the counted lists of the analysis bodies, so no
// element tells how many segments are in use.
constexpr pt_field kDayNight[] = {
    PT_NUM(DayNight, DayNightFilterType, "DayNightFilterType"),
    PT_NUM(DayNight, FilterLevel, "FilterLevel"),
    PT_NUM(DayNight, AlarmTrigState, "AlarmTrigState"),
    PT_NUM(DayNight, FilterSignal, "FilterSignal"),
    PT_LIST(DayNight, Segs, "Segs", "Item", pt_image_time_seg_fields),
    PT_NUM(DayNight, IRThreshold, "IRThreshold"),
    PT_B64(DayNight, Res, "Res"),
};

// The second argument is a member of the camera parameter record even where it looks like an alias
// from above: Dis and Ois here are plain numbers, not the stabilisation records. The quoted names
// belong to the message, so odd spellings such as "ScenceMode" and "Frezon" must stay as they are
// for the other side to find them.
constexpr pt_field kParam[] = {
    PT_NUM(Param, Mirror, "Mirror"),
    PT_NUM(Param, Flip, "Flip"),
    PT_NUM(Param, ScenceMode, "ScenceMode"),
    PT_NUM(Param, AntiFlicker, "AntiFlicker"),
    PT_NUM(Param, WdrMode, "WdrMode"),
    PT_NUM(Param, WdrStreng, "WdrStreng"),
    PT_NUM(Param, DeNoiseLevel, "DeNoiseLevel"),
    PT_NUM(Param, LdcStreng, "LdcStreng"),
    PT_NUM(Param, AntiFog, "AntiFog"),
    PT_NUM(Param, Rotate, "Rotate"),
    PT_NUM(Param, Shutter, "Shutter"),
    PT_NUM(Param, AwbMode, "AwbMode"),
    PT_NUM(Param, AwbRed, "AwbRed"),
    PT_NUM(Param, AwbBlue, "AwbBlue"),
    PT_NUM(Param, Blc, "Blc"),
    PT_NUM(Param, Frezon, "Frezon"),
    PT_NUM(Param, Hlc, "Hlc"),
    PT_NUM(Param, Dis, "Dis"),
    PT_NUM(Param, DisVi, "DisVi"),
    PT_NUM(Param, Ois, "Ois"),
    PT_NUM(Param, AECompLevel, "AECompLevel"),
    PT_NUM(Param, ISO, "ISO"),
    PT_NUM(Param, Gamma, "Gamma"),
    PT_NUM(Param, AfMode, "AfMode"),
};
constexpr pt_fields kParamFields = pt_make_fields(kParam);

// CameraMode stands beside the parameters, not among them; the group's offset moves to the nested
// record that the parameter table counts from.
constexpr pt_field kCamera[] = {
    PT_NUM(Camera, CameraMode, "CameraMode"),
    PT_GROUP("CameraParam", offsetof(Camera, CameraParam), kParamFields),
};

// Area is a record of its own, so the shared area table is opened at its offset.
constexpr pt_field kRoi[] = {
    PT_NUM(Roi, Enable, "Enable"),
    PT_NUM(Roi, AbsQp, "AbsQp"),
    PT_NUM(Roi, QpVal, "QpVal"),
    PT_GROUP("Area", offsetof(Roi, Area), pt_image_area_fields),
};

// Two sets of settings share this flat record and are told apart only by the prefixes isp_ and
// vi_; the message keeps both prefixes and adds no level for them.
constexpr pt_field kDis[] = {
    PT_NUM(Dis, isp_en, "isp_en"),
    PT_B64(Dis, isp_res, "isp_res"),
    PT_NUM(Dis, vi_en, "vi_en"),
    PT_NUM(Dis, vi_moving, "vi_moving"),
    PT_NUM(Dis, vi_nomovement, "vi_nomovement"),
    PT_B64(Dis, vi_res, "vi_res"),
};
constexpr pt_fields kDisFields = pt_make_fields(kDis);

// The barcode and the two tables after it travel as base64 because they are raw bytes, not text or
// single numbers.
constexpr pt_field kOis[] = {
    PT_NUM(Ois, en, "en"),
    PT_B64(Ois, oisbarcode, "oisbarcode"),
    PT_B64(Ois, iirki, "iirki"),
    PT_B64(Ois, oiskct, "oiskct"),
    PT_NUM(Ois, tmperature, "tmperature"),
    PT_NUM(Ois, correct_flag, "correct_flag"),
    PT_B64(Ois, res, "res"),
};
constexpr pt_fields kOisFields = pt_make_fields(kOis);

// Joins the two stabilisation records in one body. Each group needs its own offset: with 0 for
// both, the second would land on the bytes of the first.
constexpr pt_field kIs[] = {
    PT_GROUP("struDis", offsetof(Is, struDis), kDisFields),
    PT_GROUP("struOis", offsetof(Is, struOis), kOisFields),
};

// Several names resemble those of the camera parameter table but differ in spelling, such as "BLC"
// and "Blc" or "Freeze" and "Frezon". The two tables describe different records, so a row can't be
// moved from one to the other unchanged.
constexpr pt_field kPvCam[] = {
    PT_NUM(PvCam, FocusMode, "FocusMode"),
    PT_NUM(PvCam, FocusNLimit, "FocusNLimit"),
    PT_NUM(PvCam, AwbMode, "AwbMode"),
    PT_NUM(PvCam, AwbRGain, "AwbRGain"),
    PT_NUM(PvCam, AwbBGain, "AwbBGain"),
    PT_NUM(PvCam, PicEffect, "PicEffect"),
    PT_NUM(PvCam, AeMode, "AeMode"),
    PT_NUM(PvCam, Gain, "Gain"),
    PT_NUM(PvCam, Shutter, "Shutter"),
    PT_NUM(PvCam, Iris, "Iris"),
    PT_NUM(PvCam, AeComp, "AeComp"),
    PT_NUM(PvCam, AeCompPos, "AeCompPos"),
    PT_NUM(PvCam, AeSpot, "AeSpot"),
    PT_NUM(PvCam, AeSpotPosX, "AeSpotPosX"),
    PT_NUM(PvCam, AeSpotPosY, "AeSpotPosY"),
    PT_NUM(PvCam, AeSlowShutter, "AeSlowShutter"),
    PT_NUM(PvCam, BLC, "BLC"),
    PT_NUM(PvCam, WDR, "WDR"),
    PT_NUM(PvCam, Denoise, "Denoise"),
    PT_NUM(PvCam, Freeze, "Freeze"),
    PT_NUM(PvCam, Gamma, "Gamma"),
    PT_NUM(PvCam, Defog, "Defog"),
    PT_NUM(PvCam, Brightness, "Brightness"),
    PT_NUM(PvCam, Contrast, "Contrast"),
    PT_NUM(PvCam, Aperture, "Aperture"),
    PT_NUM(PvCam, ByPassZoomRatio, "ByPassZoomRatio"),
    PT_NUM(PvCam, CameraAddr, "CameraAddr"),
    PT_B64(PvCam, Res, "Res"),
};
constexpr pt_fields kPvCamFields = pt_make_fields(kPvCam);

// The type and the id are sent ahead of the settings, but no condition ties them to the group: it
// is part of the body whatever CamType holds.
constexpr pt_field kCam[] = {
    PT_NUM(Cam, CamType, "CamType"),
    PT_NUM(Cam, CameraId, "CameraId"),
    PT_GROUP("PvCamCfg", offsetof(Cam, PvCamCfg), kPvCamFields),
};

// A flat body without groups, so each element maps directly to one number in the record.
constexpr pt_field kTwin[] = {
    PT_NUM(Twin, viewMode, "viewMode"),
    PT_NUM(Twin, scanDrive, "scanDrive"),
    PT_NUM(Twin, scanSpeed, "scanSpeed"),
    PT_NUM(Twin, osdEnable, "osdEnable"),
    PT_NUM(Twin, osdPosition, "osdPosition"),
    PT_NUM(Twin, osdColor, "osdColor"),
    PT_NUM(Twin, camId, "camId"),
    PT_NUM(Twin, res, "res"),
};

}  // namespace

// Codec names and record names don't always match, as with venc_roi for Roi, so the pairing of
// codec, record and table is fixed here. The table must be the one built from the same record,
// since its offsets are valid for that record only.
PT_CODEC(net_dev_param_daynight, PT_DEVICE, DayNight, kDayNight);
PT_CODEC(net_dev_param_camera_cfg, PT_DEVICE, Camera, kCamera);
PT_CODEC(net_dev_param_venc_roi, PT_DEVICE, Roi, kRoi);
PT_CODEC(net_dev_param_is_cfg, PT_DEVICE, Is, kIs);
PT_CODEC(net_dev_param_cam_cfg, PT_DEVICE, Cam, kCam);
PT_CODEC(net_dev_param_twin_one_cfg, PT_DEVICE, Twin, kTwin);
