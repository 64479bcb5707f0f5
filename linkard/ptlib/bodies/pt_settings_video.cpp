/*
 * Maps the on-screen display, the overlay and the disk list to XML through field tables. The
 * engine writes the rows in order and, when reading, looks each element up by name, skipping names
 * without a row. Texts and disks are lists whose items reuse one nested table at a different base
 * offset.
 */
#include "pt_settings_video.h"

namespace {

using Text = _NET_DEV_OSD_TEXT;
using Osd = _NET_DEV_VENC_OSD;
using Overlay = _NET_DEV_VENC_OVERLAY;
using Disk = _NET_DEV_DISK_INFO;
using Disks = _NET_DEV_PHY_DISK;

// A device text of exactly 64 bytes fills TextData without a terminator, and a longer one is cut
// to at most 63 bytes, so readers of the record must bound the text by the field's width.
constexpr pt_field kText[] = {
    PT_NUM(Text, TextEnable, "TextEnable"), PT_NUM(Text, TextX, "TextX"),
    PT_NUM(Text, TextY, "TextY"),           PT_NUM(Text, TextW, "TextW"),
    PT_NUM(Text, TextH, "TextH"),           PT_TEXT(Text, TextData, "TextData"),
};
constexpr pt_fields kTextFields = pt_make_fields(kText);

// The five texts have no count: all are written, and reading fills the slots
// by child position.
constexpr pt_field kOsd[] = {
    PT_NUM(Osd, BitRateEnable, "BitRateEnable"),
    PT_NUM(Osd, DisplayAttr, "DisplayAttr"),
    PT_NUM(Osd, DisplayColor, "DisplayColor"),
    PT_NUM(Osd, MaxWidth, "MaxWidth"),
    PT_NUM(Osd, MaxHeight, "MaxHeight"),
    PT_NUM(Osd, TimeEnable, "TimeEnable"),
    PT_NUM(Osd, TimeX, "TimeX"),
    PT_NUM(Osd, TimeY, "TimeY"),
    PT_NUM(Osd, TimeW, "TimeW"),
    PT_NUM(Osd, TimeH, "TimeH"),
    PT_LIST(Osd, Texts, "Texts", "Item", kTextFields),
    PT_NUM(Osd, WeekEnable, "WeekEnable"),
    PT_NUM(Osd, DateFormat, "DateFormat"),
    PT_NUM(Osd, HourType, "HourType"),
    PT_NUM(Osd, Reserved, "Reserved"),
    PT_B64(Osd, TextColor, "TextColor"),
};

constexpr pt_field kOverlay[] = {
    PT_NUM(Overlay, Enable, "Enable"),
    PT_NUM(Overlay, Color, "Color"),
    PT_GROUP("Area", offsetof(Overlay, Area), pt_image_area_fields),
};

// Sizes are signed 32-bit: 3000000000 is stored, and written back, as -1294967296.
constexpr pt_field kDisk[] = {
    PT_NUM(Disk, DiskNo, "DiskNo"),
    PT_NUM(Disk, TotalSize, "TotalSize"),
    PT_NUM(Disk, FreeSize, "FreeSize"),
    PT_NUM(Disk, IsBackup, "IsBackup"),
    PT_NUM(Disk, State, "State"),
    PT_NUM(Disk, DiskType, "DiskType"),
    PT_NUM(Disk, FileSystemType, "FileSystemType"),
};
constexpr pt_fields kDiskFields = pt_make_fields(kDisk);

// A child with another name than "Item" still uses up its slot: if the second child is foreign,
// the third still fills slot 2.
constexpr pt_field kDisks[] = {
    PT_NUM(Disks, DiskCount, "DiskCount"),
    PT_COUNTED_LIST(Disks, PhyDisks, DiskCount, "PhyDisks", "Item", kDiskFields),
};

}  // namespace

PT_CODEC(net_dev_param_venc_osd, PT_DEVICE, Osd, kOsd);
PT_CODEC(net_dev_param_venc_overlay, PT_DEVICE, Overlay, kOverlay);
PT_CODEC(net_dev_param_phy_disk, PT_DEVICE, Disks, kDisks);
