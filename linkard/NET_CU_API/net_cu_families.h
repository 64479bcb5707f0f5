// The device families of the API in one table: the log-in type that names a
// family, its client's start and stop (NET_CU_INIT, NET_CU_RELEASE), the
// factories of the objects it serves over a device (device, live stream,
// playback, download, talk, upgrade) and the PTZ actions and parameters its
// devices take (NET_CU_FAMILY_SERVES, so a program asks instead of keeping a
// table of its own).
//
// Every export that makes an object over a device takes the factory from the
// device's own entry (CDeviceObj::FamilyEntry). A null factory means the family
// does not serve that object: the export refuses it with one log line. Nothing
// outside this unit compares family numbers; a family's objects get their
// device's class from the entry's factory, never by a cast after a test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Device/DeviceObj.h"
#include "NET_CU_API.h"
#include "net_cu_handles.h"

class CRTVideoStreamObjBase;
class CHisRecordStreamObjBase;
class CDownloadObj;
class CDualTalkObj;
class CUpgradeObj;

namespace netcu {

struct DeviceFamily {
    template <class Obj>
    using Factory = std::shared_ptr<Obj> (*)(const std::shared_ptr<CDeviceObj>& device);

    uint32_t protocol;  // the log-in record's ProtocolType (NET_CU_PROTOCOL_*)
    const char* name;
    // A log-in of a family without devices is refused without a log line (the operator
    // program offers the type; nothing serves it).
    bool quiet_refusal;
    // Starts the family's client (log_dir: the library's log folder, may be empty); false
    // fails NET_CU_INIT. Null: nothing to start or stop.
    bool (*start)(const std::string& log_dir);
    void (*stop)();
    std::shared_ptr<CDeviceObj> (*device)();
    Factory<CRTVideoStreamObjBase> live;
    Factory<CHisRecordStreamObjBase> playback;
    Factory<CDownloadObj> download;
    Factory<CDualTalkObj> talk;
    Factory<CUpgradeObj> upgrade;
    // Whether the family's devices take a PTZ action (_NET_DEV_PTZ_CTRL's Action) and a
    // parameter id (NET_CU_QUERY_PARAM's ParamId); the device class's own mapping answers,
    // the one its PtzControl and QueryParam refuse by. Null: nothing.
    bool (*serves_ptz)(uint32_t action);
    bool (*serves_param)(uint32_t param_id);
};

// The entry of a log-in type; null for a type the library does not know.
const DeviceFamily* family_of(uint32_t protocol);

// Starts the families' clients in table order; false at the first that fails (those
// started before are stopped again). Stop ends them in the reverse order.
bool start_families(const std::string& log_dir);
void stop_families();

// Logs that the family does not serve `what`.
void refuse_unserved(const DeviceFamily& family, const char* what);

// The object the device's family makes with `factory` over the device, or null when the
// family does not serve it (logged: "<what> is not served for <family> devices").
template <class Obj>
std::shared_ptr<Obj> make_for(const std::shared_ptr<CDeviceObj>& device,
                              DeviceFamily::Factory<Obj> DeviceFamily::*factory, const char* what) {
    const DeviceFamily& family = device->FamilyEntry();
    if (DeviceFamily::Factory<Obj> make = family.*factory) return make(device);
    refuse_unserved(family, what);
    return nullptr;
}

// make_for, then lists the object as `kind` and writes its handle to *out; null (nothing
// written) when the family does not serve it or the table is full.
template <class Obj>
std::shared_ptr<Obj> open_for(const std::shared_ptr<CDeviceObj>& device, Kind kind,
                              DeviceFamily::Factory<Obj> DeviceFamily::*factory, const char* what,
                              uint32_t* out) {
    std::shared_ptr<Obj> obj = make_for(device, factory, what);
    if (!obj) return nullptr;
    uint32_t h = handles().add(kind, obj);
    if (!h) return nullptr;
    obj->SetHandle(h);
    *out = h;
    return obj;
}

// The device behind a device handle when it is a Dev, else null (quietly: a client's
// events name its own devices, which may be gone since).
template <class Dev>
std::shared_ptr<Dev> device_as(uint32_t handle) {
    return std::dynamic_pointer_cast<Dev>(handles().find(handle, Kind::Device, true));
}

}  // namespace netcu
