/*
 * Maps the abnormal-video, rule-analysis and people-counting records to and from nested elements.
 * Almost everything is constant data: small field tables are wrapped, nested by groups and lists,
 * and end in one body table per codec. Two choices depend on the record itself: the form of a rule
 * parameter follows RuleType through table conditions, while the bounds of a size filter follow a
 * one-byte type through a pair of hook functions. A group's offset is added to those of its
 * members, so each inner table must be opened at the start of the record its offsets count from.
 */
#include "pt_image_analysis.h"

#include <mxml.h>

#include <cstring>

namespace {

using AvdRule = _NET_DEV_AVD_RULE;
using Avd = _NET_DEV_AVD_CFG;
using Line = _NET_DEV_PEAOSC_LINE;
using Polygon = _NET_DEV_PEAOSC_POLYGON;
using Bounds = _NET_DEV_PEAOSC_BOUNDS;
using Limit = _NET_DEV_PEAOSC_LIMIT;
using Rule = _NET_DEV_PEAOSC_RULE;
using Analytics = _NET_DEV_PEAOSC_ANALYTICS;
using Pea = _NET_DEV_PEAOSC_CFG;
using CpcRule = _NET_DEV_CPC_RULE;
using Cpc = _NET_DEV_CPC_CFG;

// ---- abnormal-video detection -------------------------------------------

constexpr pt_field kAvdRule[] = {
    PT_NUM(AvdRule, Enable, "Enable"),
    PT_NUM(AvdRule, Level, "Level"),
    PT_NUM(AvdRule, AlarmTimes, "AlarmTimes"),
    PT_B64(AvdRule, Res, "Res"),
};
constexpr pt_fields kAvdRuleFields = pt_make_fields(kAvdRule);

// Week is opened at its own offset because the shared week table counts from the start of the
// week, not of this record.
constexpr pt_field kAvd[] = {
    PT_NUM(Avd, Enable, "Enable"),
    PT_NUM(Avd, Res, "Res"),
    PT_NUM(Avd, DetectInterval, "DetectInterval"),
    PT_GROUP("Week", offsetof(Avd, Week), pt_image_sched_week_fields),
    PT_LIST(Avd, Rules, "Rules", "Item", kAvdRuleFields),
};

// ---- rule parameter: a line or a polygon by rule type -------------------

constexpr pt_field kLineEnds[] = {
    PT_GROUP("Start", offsetof(Line, Start), pt_image_point_fields),
    PT_GROUP("End", offsetof(Line, End), pt_image_point_fields),
};
// Used by both line forms below, which differ only in the name they give to the word after the two
// end points.
constexpr pt_fields kLineEndsFields = pt_make_fields(kLineEnds);

// Offset 0 keeps the end points relative to the line record; "Line" is a level of the message, not
// a separate struct.
constexpr pt_field kTripWire[] = {
    PT_GROUP("Line", 0, kLineEndsFields),
    PT_NUM(Line, Word, "Cross"),
};
constexpr pt_field kWrongDir[] = {
    PT_GROUP("Line", 0, kLineEndsFields),
    PT_NUM(Line, Word, "Res"),
};

// Count travels as an element of its own and also tells the list how many of the 8 point slots are
// in use.
constexpr pt_field kPolygonPoints[] = {
    PT_NUM(Polygon, Count, "Count"),
    PT_COUNTED_LIST(Polygon, Points, Count, "Points", "Item", pt_image_point_fields),
};
constexpr pt_fields kPolygonPointsFields = pt_make_fields(kPolygonPoints);

// This table and the next two carry the same Word member under different names. A new meaning for
// the word needs another table here, not another member in the record.
constexpr pt_field kPolygonMode[] = {
    PT_GROUP("Polygon", 0, kPolygonPointsFields),
    PT_NUM(Polygon, Word, "Mode"),
};
constexpr pt_field kPolygonDuration[] = {
    PT_GROUP("Polygon", 0, kPolygonPointsFields),
    PT_NUM(Polygon, Word, "Duration"),
};
constexpr pt_field kPolygonRes[] = {
    PT_GROUP("Polygon", 0, kPolygonPointsFields),
    PT_NUM(Polygon, Word, "Res"),
};
// Leaves Word out, so for the forms that use this table the last word of the polygon does not
// travel.
constexpr pt_field kPolygonOnly[] = {
    PT_GROUP("Polygon", 0, kPolygonPointsFields),
};
constexpr pt_fields kTripWireFields = pt_make_fields(kTripWire);
constexpr pt_fields kWrongDirFields = pt_make_fields(kWrongDir);
constexpr pt_fields kPolygonModeFields = pt_make_fields(kPolygonMode);
constexpr pt_fields kPolygonDurationFields = pt_make_fields(kPolygonDuration);
constexpr pt_fields kPolygonResFields = pt_make_fields(kPolygonRes);
constexpr pt_fields kPolygonOnlyFields = pt_make_fields(kPolygonOnly);

// "Rule" opens at the rule's start so that its members can test RuleType;
// reading takes each member by its name, whatever RuleType says.
constexpr size_t kType = offsetof(Rule, RuleType);
// Offset 40 within the rule: RuleType sits at 36 and takes 4 bytes. Each form below adds it to
// reach the parameter union.
constexpr size_t kParam = offsetof(Rule, Param);
// The last number of each row is the RuleType that selects it when writing: 2 writes "Perimeter"
// with a polygon and "Mode", 8 writes "WrongDir" with a line and "Res". Type 1 has no row, so no
// form is written for it. All rows cover the same union bytes, so on reading a later form
// overwrites an earlier one.
constexpr pt_field kRuleForms[] = {
    pt_when(PT_GROUP("TripWire", kParam, kTripWireFields), kType, 0),
    pt_when(PT_GROUP("Perimeter", kParam, kPolygonModeFields), kType, 2),
    pt_when(PT_GROUP("Loiter", kParam, kPolygonDurationFields), kType, 3),
    pt_when(PT_GROUP("Left", kParam, kPolygonOnlyFields), kType, 4),
    pt_when(PT_GROUP("Take", kParam, kPolygonOnlyFields), kType, 5),
    pt_when(PT_GROUP("MotionDetec", kParam, kPolygonResFields), kType, 6),
    pt_when(PT_GROUP("IgnoreArea", kParam, kPolygonResFields), kType, 7),
    pt_when(PT_GROUP("WrongDir", kParam, kWrongDirFields), kType, 8),
};
constexpr pt_fields kRuleFormFields = pt_make_fields(kRuleForms);

// RuleType is a sibling of "Rule" in the message, while both count their offsets from the start of
// the rule record.
constexpr pt_field kParamGroup[] = {
    PT_NUM(Rule, RuleType, "RuleType"),
    PT_GROUP("Rule", 0, kRuleFormFields),
};
constexpr pt_fields kParamGroupFields = pt_make_fields(kParamGroup);

// ---- size filter bounds: chosen by the one-byte filter type -------------

// The engine's conditions test a 32-bit word, so the one-byte filter type
// needs a hook. `rec` is the limit record.
int build_bounds(mxml_node_t* parent, const pt_field* f, const uint8_t* rec) {
    // Works on a copy, so the fields can be read without any demand on the alignment of `rec`.
    Limit l;
    std::memcpy(&l, rec, sizeof l);
    // The outer element is made before the type is looked at, so a filter type other than 0 or 1
    // gives an empty element and still counts as success.
    mxml_node_t* filter = pt_xml_new_element(parent, f->name);
    if (filter == nullptr) return -1;
    if (l.FilterType == 0) {
        mxml_node_t* g = pt_xml_new_element(filter, "FilterSize");
        // The chain stops at the first node that can't be made. The nodes added before it stay in
        // the tree, so after -1 the caller holds a partly built element.
        if (g == nullptr ||
            pt_xml_add_number(g, "MinSize", l.Filter.FilterSize.MinSize) == nullptr ||
            pt_xml_add_number(g, "MaxSize", l.Filter.FilterSize.MaxSize) == nullptr)
            return -1;
    } else if (l.FilterType == 1) {
        mxml_node_t* g = pt_xml_new_element(filter, "FilterWH");
        if (g == nullptr ||
            pt_xml_add_number(g, "MinWidth", l.Filter.FilterWH.MinWidth) == nullptr ||
            pt_xml_add_number(g, "MaxWidth", l.Filter.FilterWH.MaxWidth) == nullptr ||
            pt_xml_add_number(g, "MinHeight", l.Filter.FilterWH.MinHeight) == nullptr ||
            pt_xml_add_number(g, "MaxHeight", l.Filter.FilterWH.MaxHeight) == nullptr)
            return -1;
    }
    return 0;
}

// Calls `fn` for each element child of `parent`, in document order.
template <class Fn>
void each_element(mxml_node_t* parent, Fn fn) {
    // The next sibling is fetched after `fn` returns, so `fn` must not delete the node it is
    // given. Text nodes between the elements, such as line breaks, are skipped.
    for (mxml_node_t* c = mxmlGetFirstChild(parent); c != nullptr; c = mxmlGetNextSibling(c))
        if (mxmlGetType(c) == MXML_ELEMENT) fn(c, mxmlGetElement(c));
}

void parse_bounds(mxml_node_t* element, const pt_field*, uint8_t* rec, pt_family family) {
    // Unlike the build side, this writes straight into the record, and only into the 8 bytes of
    // the bounds union; the filter type is left to its own table row.
    auto* b = reinterpret_cast<Bounds*>(rec + offsetof(Limit, Filter));
    each_element(element, [&](mxml_node_t* group, const char* gname) {
        // The group's name decides which form is filled, not FilterType, so the result doesn't
        // depend on whether the type was read before. If both groups are present, the later one
        // overwrites the bytes they share.
        const bool sizes = std::strcmp(gname, "FilterSize") == 0;
        if (!sizes && std::strcmp(gname, "FilterWH") != 0) return;
        each_element(group, [&](mxml_node_t* leaf, const char* name) {
            const char* text = pt_xml_leaf_text(leaf);
            // A leaf without text leaves its member as it was.
            if (text == nullptr) return;
            uint32_t v = pt_decimal(family, text);
            if (sizes) {
                if (std::strcmp(name, "MinSize") == 0)
                    b->FilterSize.MinSize = static_cast<int32_t>(v);
                if (std::strcmp(name, "MaxSize") == 0)
                    b->FilterSize.MaxSize = static_cast<int32_t>(v);
                return;
            }
            // The widths and heights have 16 bits, so a larger number keeps only its low half:
            // 65546 is stored as 10.
            const auto w = static_cast<uint16_t>(v);
            if (std::strcmp(name, "MinWidth") == 0) b->FilterWH.MinWidth = w;
            if (std::strcmp(name, "MaxWidth") == 0) b->FilterWH.MaxWidth = w;
            if (std::strcmp(name, "MinHeight") == 0) b->FilterWH.MinHeight = w;
            if (std::strcmp(name, "MaxHeight") == 0) b->FilterWH.MaxHeight = w;
        });
    });
}

// Build comes first, parse second. The two must agree on the group and leaf names, or a written
// filter would not be read back.
constexpr pt_field_hook kBoundsHook = {build_bounds, parse_bounds};

// The limit record is flat, yet its message has three sections that each hold an "Enable" and a
// "Res". The members therefore carry a prefix that the element names drop.
constexpr pt_field kTargetFilter[] = {
    PT_NUM(Limit, TargetEnable, "Enable"),
    PT_B64(Limit, TargetRes, "Res"),
    PT_NUM(Limit, Fliter, "Fliter"),
};
constexpr pt_field kTimeFilter[] = {
    PT_NUM(Limit, TimeEnable, "Enable"),
    PT_NUM(Limit, MinTime, "MinTime"),
    PT_NUM(Limit, MaxTime, "MaxTime"),
    PT_NUM(Limit, TimeRes, "Res"),
};
// The hook row names no offset and its functions expect the start of the limit record. That holds
// because "SizeFilter" is opened at offset 0 within the limit; another offset would shift every
// read and write of the hook.
constexpr pt_field kSizeFilter[] = {
    PT_NUM(Limit, SizeEnable, "Enable"),
    PT_NUM(Limit, FilterType, "FilterType"),
    PT_B64(Limit, SizeRes, "Res"),
    pt_field{.name = "Filter", .kind = PT_HOOK, .hook = &kBoundsHook},
};
constexpr pt_fields kTargetFilterFields = pt_make_fields(kTargetFilter);
constexpr pt_fields kTimeFilterFields = pt_make_fields(kTimeFilter);
constexpr pt_fields kSizeFilterFields = pt_make_fields(kSizeFilter);

constexpr pt_field kLimit[] = {
    PT_GROUP("TargetFilter", 0, kTargetFilterFields),
    PT_GROUP("TimeFilter", 0, kTimeFilterFields),
    PT_GROUP("SizeFilter", 0, kSizeFilterFields),
};
constexpr pt_fields kLimitFields = pt_make_fields(kLimit);

// "Param" stays at offset 0 because its tables use offsets from the start of the rule, RuleType
// among them. "Limit" moves to its own record, since the filter tables count from there.
constexpr pt_field kRule[] = {
    PT_NUM(Rule, Enable, "Enable"),
    PT_NUM(Rule, Level, "Level"),
    PT_B64(Rule, Res, "Res"),
    PT_TEXT(Rule, Name, "Name"),
    PT_GROUP("Param", 0, kParamGroupFields),
    PT_GROUP("Limit", offsetof(Rule, Limit), kLimitFields),
};
constexpr pt_fields kRuleFields = pt_make_fields(kRule);

// These four bytes lie directly in the analytics record; the group that nests them adds only a
// level in the message.
constexpr pt_field kObjectSize[] = {
    PT_NUM(Analytics, ObjectSizeWidthMin, "ObjectSizeWidthMin"),
    PT_NUM(Analytics, ObjectSizeWidthMax, "ObjectSizeWidthMax"),
    PT_NUM(Analytics, ObjectSizeHeightMin, "ObjectSizeHeightMin"),
    PT_NUM(Analytics, ObjectSizeHeightMax, "ObjectSizeHeightMax"),
};
constexpr pt_fields kObjectSizeFields = pt_make_fields(kObjectSize);

constexpr pt_field kAnalytics[] = {
    PT_NUM(Analytics, IvsProFPS, "IvsProFPS"),
    PT_NUM(Analytics, IvsProSensitivity, "IvsProSensitivity"),
    PT_NUM(Analytics, IvsFaceDectEnable, "IvsFaceDectEnable"),
    PT_NUM(Analytics, IvsObjEnterExitEnable, "IvsObjEnterExitEnable"),
    PT_NUM(Analytics, IvsProQuality, "IvsProQuality"),
    PT_GROUP("IvsObjectSizeLimit", 0, kObjectSizeFields),
};
constexpr pt_fields kAnalyticsFields = pt_make_fields(kAnalytics);

// RuleCount is both an element and the count of the rule list, which has 8 slots. Res and Res2 are
// separate members of different shape: a single number and a base64 byte array.
constexpr pt_field kPea[] = {
    PT_NUM(Pea, Enable, "Enable"),
    PT_NUM(Pea, Scene, "Scene"),
    PT_NUM(Pea, Level, "Level"),
    PT_NUM(Pea, Res, "Res"),
    PT_GROUP("Week", offsetof(Pea, Week), pt_image_sched_week_fields),
    PT_NUM(Pea, MaxWidth, "MaxWidth"),
    PT_NUM(Pea, MaxHeight, "MaxHeight"),
    PT_NUM(Pea, RuleCount, "RuleCount"),
    PT_COUNTED_LIST(Pea, Rules, RuleCount, "Rules", "Item", kRuleFields),
    PT_GROUP("AnalyticsSet", offsetof(Pea, AnalyticsSet), kAnalyticsFields),
    PT_NUM(Pea, DetectInterval, "DetectInterval"),
    PT_B64(Pea, Res2, "Res2"),
};

// ---- people counting ----------------------------------------------------

constexpr pt_field kCpcRule[] = {
    PT_NUM(CpcRule, Enable, "Enable"),
    PT_B64(CpcRule, Res, "Res"),
    PT_NUM(CpcRule, PointCount, "PointCount"),
    PT_COUNTED_LIST(CpcRule, Points, PointCount, "Points", "Item", pt_image_point_fields),
};
constexpr pt_fields kCpcRuleFields = pt_make_fields(kCpcRule);

// Belongs to the "Rule" element but counts its offsets from the start of the whole counting
// record. RuleRes is sent as "Res", a name the outer level also uses for another member.
constexpr pt_field kCpcSettings[] = {
    PT_NUM(Cpc, Level, "Level"),
    PT_NUM(Cpc, CountMax, "CountMax"),
    PT_B64(Cpc, RuleRes, "Res"),
    PT_NUM(Cpc, MinSize, "MinSize"),
    PT_NUM(Cpc, MaxSize, "MaxSize"),
    PT_NUM(Cpc, RuleCount, "RuleCount"),
    PT_COUNTED_LIST(Cpc, Rules, RuleCount, "Rules", "Item", kCpcRuleFields),
};
constexpr pt_fields kCpcSettingsFields = pt_make_fields(kCpcSettings);

// "Rule" is opened at 0 since Level to Rules are members of this record, whereas Week is a record
// of its own and needs its offset.
constexpr pt_field kCpc[] = {
    PT_NUM(Cpc, Enable, "Enable"),
    PT_NUM(Cpc, Res, "Res"),
    PT_NUM(Cpc, DetectInterval, "DetectInterval"),
    PT_GROUP("Week", offsetof(Cpc, Week), pt_image_sched_week_fields),
    PT_NUM(Cpc, MaxWidth, "MaxWidth"),
    PT_NUM(Cpc, MaxHeight, "MaxHeight"),
    PT_GROUP("Rule", 0, kCpcSettingsFields),
};

}  // namespace

// Outside the unnamed namespace, because the header declares these three codecs for other units.
PT_CODEC(net_dev_param_avd_cfg, PT_DEVICE, Avd, kAvd);
PT_CODEC(net_dev_param_peaosc_cfg, PT_DEVICE, Pea, kPea);
PT_CODEC(net_dev_param_cpc_cfg, PT_DEVICE, Cpc, kCpc);
