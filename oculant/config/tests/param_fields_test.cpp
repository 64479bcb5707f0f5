// The one codec between a record and a page's values: what a changed value
// writes (or why it is refused) by field kind, and what it never touches.
#include <gtest/gtest.h>

#include <cstring>

#include "param_fields.h"

namespace config {
namespace {

// One member for each kind and width the codec handles. The array sizes set the text limits: Text
// takes five bytes and its terminator, and Addr holds the longest dotted address, 15 characters,
// with its own.
struct Rec {
    char Text[6];
    char Addr[16];
    uint8_t Small;
    uint8_t Flag;
    uint16_t Mid;
    int32_t Signed;
    uint32_t Big;
    char Label[4];
    int32_t Rate;
};

// Control ids run from 1 to 9 and are the keys of the Form, so each must be unique within the
// table.
enum : int { kText = 1, kAddr, kSmall, kFlag, kMid, kSigned, kBig, kLabel, kRate };
// The value 300 does not fit in one byte, so writing it also shows that both bytes of Mid are
// stored.
const FieldChoice kMids[] = {{0, "a", 7}, {0, "b", 300}};
const FieldChoice kRates[] = {{0, "5", 5}, {0, "10", 10}};
const FieldSpec kFields[] = {
    CFG_TEXT(Rec, Text, kText, 0),
    CFG_IPV4(Rec, Addr, kAddr, 0),
    CFG_NUMBER(Rec, Small, kSmall, 0, 0, 300),  // the width caps the table's range
    CFG_CHECK(Rec, Flag, kFlag, 0),
    CFG_CHOICE(Rec, Mid, kMid, 0, kMids),
    CFG_NUMBER(Rec, Signed, kSigned, 0, -12, 13),
    CFG_NUMBER(Rec, Big, kBig, 0, 0, int64_t(UINT32_MAX)),
    CFG_LABEL(Rec, Label, kLabel, 0),
    CFG_EDIT_LIST(Rec, Rate, kRate, 0, 1, 60, kRates),
};

// The record as a device would send it, with values the page accepts; each case starts from a
// fresh copy.
Rec Loaded() {
    Rec r{};
    strcpy(r.Text, "abc");
    strcpy(r.Addr, "10.0.0.1");
    r.Small = 5;
    r.Flag = 1;
    r.Mid = 7;
    r.Signed = -3;
    r.Big = 9;
    strcpy(r.Label, "ro");
    return r;
}

// One edit and its expected result. Text and number are both put into the form whatever the
// field's kind, so a case leaves the one its kind does not use at "" or 0.
struct Change {
    const char* what;
    int control;
    std::string text;
    int64_t number;
    // False for a list without a selection. A choice field is then refused, but an editable list
    // still takes its typed number: 12 is no item of kRates, yet it lies within 1 to 60 and is
    // written.
    bool has_choice;
    int refusal;  // 0: written
    // Looks at the record after the write. It is null in the cases that expect a refusal, so it
    // may be called only when refusal is 0.
    std::function<bool(const Rec&)> written;
};

// The cases sit on the edges of each limit. The table allows Small up to 300, but uint8_t ends at
// 255, so 255 is written and 256 refused. The UTF-8 text is two characters of three bytes each,
// and six bytes leave no room for the terminator in Text[6]. INT64_MIN in number means that
// nothing was typed.
const Change kChanges[] = {
    {"text of N-1 bytes", kText, "abcde", 0, true, 0,
     [](const Rec& r) { return std::string(r.Text) == "abcde"; }},
    {"text of N bytes", kText, "abcdef", 0, true, kTextTooLong, nullptr},
    {"UTF-8 text counted in bytes", kText, "\xe4\xb8\xad\xe6\x96\x87", 0, true, kTextTooLong,
     nullptr},
    {"shorter text clears the rest", kText, "x", 0, true, 0,
     [](const Rec& r) { return r.Text[1] == 0 && r.Text[2] == 0; }},
    {"dotted address", kAddr, "192.168.1.20", 0, true, 0,
     [](const Rec& r) { return std::string(r.Addr) == "192.168.1.20"; }},
    {"three parts", kAddr, "192.168.1", 0, true, kTextBadAddress, nullptr},
    {"part above 255", kAddr, "192.168.1.256", 0, true, kTextBadAddress, nullptr},
    {"host name", kAddr, "cam.local", 0, true, kTextBadAddress, nullptr},
    {"empty address", kAddr, "", 0, true, 0, [](const Rec& r) { return r.Addr[0] == 0; }},
    {"byte 255", kSmall, "", 255, true, 0, [](const Rec& r) { return r.Small == 255; }},
    {"byte 256", kSmall, "", 256, true, kTextOutOfRange, nullptr},
    {"check stored as 1", kFlag, "", 5, true, 0, [](const Rec& r) { return r.Flag == 1; }},
    {"listed choice", kMid, "", 300, true, 0, [](const Rec& r) { return r.Mid == 300; }},
    {"value no entry carries", kMid, "", 65535, true, kTextNoChoice, nullptr},
    {"no selection", kMid, "", 0, false, kTextNoChoice, nullptr},
    {"signed lower bound", kSigned, "", -12, true, 0, [](const Rec& r) { return r.Signed == -12; }},
    {"signed below", kSigned, "", -13, true, kTextOutOfRange, nullptr},
    {"signed upper bound", kSigned, "", 13, true, 0, [](const Rec& r) { return r.Signed == 13; }},
    {"above the field's maximum, below the width's", kSigned, "", 14, true, kTextOutOfRange,
     nullptr},
    {"unsigned top", kBig, "", int64_t(UINT32_MAX), true, 0,
     [](const Rec& r) { return r.Big == UINT32_MAX; }},
    {"no number typed", kBig, "", INT64_MIN, true, kTextOutOfRange, nullptr},
    {"label is never written", kLabel, "rw", 0, true, 0,
     [](const Rec& r) { return std::string(r.Label) == "ro"; }},
    {"editable list: an item's value", kRate, "", 10, true, 0,
     [](const Rec& r) { return r.Rate == 10; }},
    {"editable list: a value no item carries", kRate, "", 12, false, 0,
     [](const Rec& r) { return r.Rate == 12; }},
    {"editable list: below its range", kRate, "", 0, true, kTextOutOfRange, nullptr},
    {"editable list: nothing typed", kRate, "", INT64_MIN, true, kTextOutOfRange, nullptr},
};

TEST(ParamFields, ChangedValuesAreWrittenOrRefusedByKind) {
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.what);
        Rec rec = Loaded();
        Form form;
        // Fills the form from the record first, so the fields other than the one under test hold
        // their loaded values and are not marked as edited.
        ReadFields(kFields, reinterpret_cast<uint8_t*>(&rec), sizeof rec, form);
        FieldValue& v = form[c.control];
        v.text = c.text;
        v.number = c.number;
        v.has_choice = c.has_choice;
        // WriteFields passes over a field that is not marked, so without this a case would neither
        // write nor be refused.
        v.edited = true;
        const Refusal r = WriteFields(kFields, form, reinterpret_cast<uint8_t*>(&rec), sizeof rec);
        EXPECT_EQ(r.text, c.refusal);
        if (c.refusal) {
            // The refusal names the control at fault, so the page can point the operator to it.
            EXPECT_EQ(r.control, c.control);
        } else {
            // Calling an empty std::function throws, hence only in this branch.
            EXPECT_TRUE(c.written(rec));
        }
    }
}

// Nothing the operator left alone is written: not even a value the page
// would refuse, so a device's odd value never blocks a save.
TEST(ParamFields, UnchangedFieldsKeepTheirBytes) {
    Rec rec = Loaded();
    rec.Signed = 99;  // outside the page's range
    strcpy(rec.Addr, "not an address");
    // Copied after the odd values are in place, so the comparison at the end covers them too.
    const Rec before = rec;
    Form form;
    ReadFields(kFields, reinterpret_cast<uint8_t*>(&rec), sizeof rec, form);
    EXPECT_EQ(form[kSigned].number, 99);
    // The 0 lies within -12 to 13, so no range check would stop it; if it were written, the 99 in
    // the record would be lost and memcmp would show it.
    form[kSigned].number = 0;  // shown otherwise, but not edited
    EXPECT_FALSE(WriteFields(kFields, form, reinterpret_cast<uint8_t*>(&rec), sizeof rec));
    EXPECT_EQ(memcmp(&rec, &before, sizeof rec), 0);
}

// The same table serves a record's repeated parts at their offsets (a base).
TEST(ParamFields, TablesAtABaseOffset) {
    // Count pushes the array off the start of the record, so the base is more than a multiple of
    // sizeof(Rec).
    struct Two {
        uint8_t Count;
        Rec Items[2];
    } two{};
    // Only the second item is filled. Reading at a wrong base would find the zeros of the first
    // and not "abc".
    two.Items[1] = Loaded();
    // With int32_t aligned to four bytes, Items starts at 4 and a Rec takes 44, so the base is 48.
    // It is added to each field's offset, while the size passed along remains that of the whole
    // record.
    const uint32_t base = offsetof(Two, Items) + sizeof(Rec);
    Form form;
    ReadFields(kFields, reinterpret_cast<uint8_t*>(&two), sizeof two, form, base);
    EXPECT_EQ(form[kText].text, "abc");
    form[kText].text = "new";
    form[kText].edited = true;
    EXPECT_FALSE(WriteFields(kFields, form, reinterpret_cast<uint8_t*>(&two), sizeof two, base));
    EXPECT_STREQ(two.Items[1].Text, "new");
    // The first item must still be zero, which shows that the write used the base as well.
    EXPECT_EQ(two.Items[0].Text[0], 0);
}

TEST(ParamFields, SecretsAreNeverReadAndWipedAfterUse) {
    struct Login {
        char Password[8];
    } rec{};
    strcpy(rec.Password, "devpw");
    const FieldSpec secret[] = {CFG_SECRET(Login, Password, 1, 0)};
    Form form;
    ReadFields(secret, reinterpret_cast<uint8_t*>(&rec), sizeof rec, form);
    // The record does hold a password, so an empty text here means that the codec withheld it.
    EXPECT_EQ(form[1].text, "");
    form[1].text = "typed";
    form[1].edited = true;
    // Both the text and the mark must go: a field still marked as edited counts as one to write,
    // and its text would now be empty.
    WipeSecrets(secret, form);
    EXPECT_EQ(form[1].text, "");
    EXPECT_FALSE(form[1].edited);
}

}  // namespace
}  // namespace config
