// The pages of the containers' trees, by what they edit.
#pragma once

namespace config {

// Identifies the page behind a tree entry; the container finds the page's factory and its open
// window by this value. Values count up from 0, so an insertion shifts those after it.
enum class PageId : int {
    kVersion,
    kTime,
    kGeneral,
    kUsers,
    kSerial,
    kPlatform,
    kMaintenance,
    kEthernet,
    kPorts,
    kFtp,
    kPppoe,
    kSmtp,
    kUpnp,
    kDdns,
    kOnvif,
    kWifi,
    kNvrChannels,
    kMotion,
    kVideoBlind,
    kVideoLoss,
    kAlarmIn,
    kAlarmOut,
    kLinkedSnapshot,
    kEncoding,
    kVideoEffect,
    kLiftFloors,
    kOverlay,
    kOsd,
    kRoi,
    kDayNight,
    kCamera,
    kPtz,
    kPtzTimedTask,
    kParkAction,
    kRecord,
    kDisks,
    kTimedSnapshot,
    kAvd,
    kPeaOsc,
};

}  // namespace config
