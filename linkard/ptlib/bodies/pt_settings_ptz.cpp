/*
 * Ties the members of the PTZ records to XML element names, so that one shared engine can write
 * and read them without code for each body. Small tables are wrapped as pt_fields and nested in
 * larger ones as groups or list items. Building follows row order while parsing matches names, and
 * each count row stands before its list because the parser bounds a list by the count already in
 * the record.
 */
#include "pt_settings_ptz.h"

namespace {

using Item = _NET_DEV_PTZ_ITEM;
using Presets = _NET_DEV_PRESETSET_QUERY;
using Patterns = _NET_DEV_PATTERNSET_QUERY;
using Cruises = _NET_DEV_CRUISEWAYSET_QUERY;
using Step = _NET_DEV_CRUISE_STEP;
using Cruise = _NET_DEV_CRUISEWAY;
using Park = _NET_DEV_PTZ_PARKACTION_CFG;
using Task = _NET_DEV_PTZ_TASK;
using TimeTask = _NET_DEV_PTZ_TIME_TASK;

constexpr pt_field kItem[] = {
    PT_NUM(Item, Valid, "Valid"),
    PT_NUM(Item, No, "No"),
    PT_TEXT(Item, Name, "Name"),
};
constexpr pt_fields kItemFields = pt_make_fields(kItem);

// The three lists differ only in their names and capacities.
constexpr pt_field kPresets[] = {
    PT_NUM(Presets, PresetCount, "PresetCount"),
    PT_COUNTED_LIST(Presets, Presets, PresetCount, "Presets", "Item", kItemFields),
};
// PatternCount goes out as stored even when trailing patterns that did not come are left out, so
// it can exceed the number of Item elements written.
constexpr pt_field kPatterns[] = {
    PT_NUM(Patterns, PatternCount, "PatternCount"),
    PT_COUNTED_LIST(Patterns, Patterns, PatternCount, "Patterns", "Item", kItemFields),
};
constexpr pt_field kCruises[] = {
    PT_NUM(Cruises, CruiseCount, "CruiseCount"),
    PT_COUNTED_LIST(Cruises, Cruises, CruiseCount, "Cruises", "Item", kItemFields),
};

constexpr pt_field kStep[] = {
    PT_GROUP("Preset", offsetof(Step, Preset), kItemFields),
    PT_NUM(Step, Speed, "Speed"),
    PT_NUM(Step, Dwell, "Dwell"),
};
constexpr pt_fields kStepFields = pt_make_fields(kStep);

// In offsetof(Cruise, Cruise) the first name is the record's alias and the second its member. The
// Speed of step 2 lies at 36 + 2 * 36 + 32 = 140.
constexpr pt_field kCruise[] = {
    PT_GROUP("Cruise", offsetof(Cruise, Cruise), kItemFields),
    PT_NUM(Cruise, StepCount, "StepCount"),
    PT_COUNTED_LIST(Cruise, Steps, StepCount, "Steps", "Item", kStepFields),
};

constexpr pt_field kPark[] = {
    PT_NUM(Park, Enable, "Enable"), PT_B64(Park, Res, "Res"), PT_NUM(Park, ParkTime, "ParkTime"),
    PT_NUM(Park, Action, "Action"), PT_NUM(Park, No, "No"),
};

// A task's time window is one "Seg" element, not an item of a list.
constexpr pt_field kTask[] = {
    PT_GROUP("Seg", offsetof(Task, Seg), pt_image_time_seg_fields),
    PT_NUM(Task, Action, "Action"),
    PT_NUM(Task, No, "No"),
};
constexpr pt_fields kTaskFields = pt_make_fields(kTask);

constexpr pt_field kTimeTask[] = {
    PT_NUM(TimeTask, Enable, "Enable"),
    PT_B64(TimeTask, Res, "Res"),
    PT_NUM(TimeTask, ParkTime, "ParkTime"),
    PT_NUM(TimeTask, TaskCount, "TaskCount"),
    PT_COUNTED_LIST(TimeTask, Tasks, TaskCount, "Tasks", "Item", kTaskFields),
};

}  // namespace

PT_CODEC(net_dev_param_presetset_query, PT_DEVICE, Presets, kPresets);
PT_CODEC(net_dev_param_patternset_query, PT_DEVICE, Patterns, kPatterns);
PT_CODEC(net_dev_param_cruisewayset_query, PT_DEVICE, Cruises, kCruises);
PT_CODEC(net_dev_param_cruiseway, PT_DEVICE, Cruise, kCruise);
// Device numbers wrap to the width of their member: a No of 65537 is stored as 1.
PT_CODEC(net_dev_param_ptz_parkaction_cfg, PT_DEVICE, Park, kPark);
PT_CODEC(net_dev_param_ptz_time_task, PT_DEVICE, TimeTask, kTimeTask);
