// A configuration page as data: each field of the device's parameter record
// that the page shows is one row of a table (control id, label, kind, place
// and width in the record, range or choices). One routine reads a record into
// the page's values, one writes the values back into a copy of the record as
// the device sent it, so whatever the page does not show, or the operator
// did not change, goes back to the device exactly as it came.
//
// Values are plain data (a Form): the page window binds them to its controls
// (page_binder), the tests set them directly.
//
// What the device sent is not always all of the record: the given map (one
// byte per record byte, as the device access API reports it) marks the fields
// whose elements its answer lacked (their bytes hold 0, which is no value of
// the device's) and the texts it sent longer than their field. Such a field is
// shown as not sent and never written; a text cut, or one whose bytes are not
// UTF-8, is shown as far as it goes and said so, and goes back as it came
// unless the operator types a new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace config {

enum class FieldKind : uint8_t {
    kText,    // UTF-8 text of a char[N] field, at most N - 1 bytes
    kSecret,  // write-only text (passwords): never shown, written only when typed
    kNumber,  // integer in [min, max]
    kCheck,   // 0 or 1 (read as ticked when not 0)
    kChoice,  // one of `choices`, by record value (no choices: the page fills the list)
    kRadio,   // one of `choices`, shown as a row of radio buttons
    kIpv4,    // dotted IPv4 text in a char[N] field
    kLabel,   // shown, never written (read-only texts)
    kSlider,  // integer in [min, max] on a slider, its value shown beside it
    // Integer in [min, max] in a list the operator may also type into: the
    // items (`choices`, or what the page fills in) are suggestions, the edit
    // shows the record's value whether an item carries it or not, and the
    // edit's text is what a save writes.
    kEditList,
};

enum class FieldWidth : uint8_t { kU8, kU16, kU32, kI32, kChars };

// The bytes of a given map (NET_CU_NOT_GIVEN, NET_CU_GIVEN, NET_CU_GIVEN_CUT,
// NET_CU_GIVEN_WHOLE: a text that fills its field, which a write sends whole).
inline constexpr uint8_t kNotGiven = 0, kGiven = 1, kGivenCut = 2, kGivenWhole = 3;
inline constexpr bool IsGiven(uint8_t b) { return b == kGiven || b == kGivenWhole; }
// A record's given map; empty: everything came whole.
using GivenMap = std::vector<uint8_t>;

// One entry of a list: its label (language text, or a fixed literal when
// text is 0) and the value it stands for in the record.
struct FieldChoice {
    int text;
    const char* literal;
    int64_t value;
};

struct FieldSpec {
    int control;          // control id on the page
    int label;            // language text of the label, 0 for none
    const char* literal;  // fixed label, or the prefix of the text label
    FieldKind kind;
    FieldWidth width;
    uint32_t offset;   // in the record (from the table's base)
    uint32_t size;     // bytes
    int64_t min, max;  // numbers, inclusive
    std::span<const FieldChoice> choices;
    int unit = 0;                  // language text shown after the control ("hours")
    const char* suffix = nullptr;  // fixed text after the label's text ("Recipient" "1")
};

using FieldTable = std::span<const FieldSpec>;

// What the device sent of a field.
enum class Given : uint8_t {
    kYes,
    kNo,   // its answer lacked the field: shown as not sent, never written
    kCut,  // a text longer than its field: what the field holds, cut
};

// A field's value on the page. `edited`: the operator changed it since it was
// shown; only edited fields are checked and written.
struct FieldValue {
    std::string text;
    int64_t number = 0;
    bool has_choice = true;  // kChoice: false when no entry is selected
    bool edited = false;
    Given given = Given::kYes;
    // A text the page shows only in part: cut by the device, or bytes that
    // are not UTF-8 (shown with replacement marks).
    bool partial = false;
};
using Form = std::map<int, FieldValue>;

// A refused save: the language text that says why, the control it points at
// and the numbers the text names (a range, a length).
struct Refusal {
    int text = 0;
    int control = 0;
    int64_t low = 0, high = 0;
    explicit operator bool() const { return text != 0; }
};

// Language texts of the refusals.
inline constexpr int kTextOutOfRange = 2300;  // "%1 must be from %2 to %3."
inline constexpr int kTextTooLong = 2301;     // "%1 holds at most %3 bytes."
inline constexpr int kTextBadAddress = 2302;  // "%1 is not an IPv4 address."
inline constexpr int kTextNoChoice = 2303;    // "Choose an entry for %1."
inline constexpr int kTextNotGiven = 3164;    // "%1 was not sent by the device: it is not written."

// Reads every field of the table from the record (fields at base + offset):
// texts up to their terminator (a field full to its last byte whole), numbers
// by width, a choice as its value (has_choice false when no entry carries it);
// secrets stay empty. `given` (the record's map, parallel to `record`; null:
// all given) says what the device sent of each. Nothing is marked edited.
void ReadFields(FieldTable fields, const uint8_t* record, size_t size, Form& form,
                uint32_t base = 0, const uint8_t* given = nullptr);

// Writes the edited fields of the form into the record, which holds the
// record as loaded. The first field that does not fit its place (a text too
// long, a number out of range, an address that is not dotted IPv4, a list
// without a selection, a field the device did not send) refuses the save;
// the record may then be half written and must be thrown away. Fields not
// edited and labels keep their bytes. A field written is marked given in
// `given` (the record's map, when it has one).
Refusal WriteFields(FieldTable fields, const Form& form, uint8_t* record, size_t size,
                    uint32_t base = 0, uint8_t* given = nullptr);

// What a given map says of `size` bytes at `at` (null: all given).
Given GivenOf(const uint8_t* given, size_t at, size_t size);

// Empties and wipes the secret values of the form.
void WipeSecrets(FieldTable fields, Form& form);

// A dotted IPv4 address with four decimal parts of 0..255 (no names, no
// shortened forms).
bool IsDottedIpv4(const std::string& text);

// The text with %1, %2 ... replaced by the arguments in order.
std::string FillText(std::string text, std::initializer_list<std::string> args);

// The rows a counted list of a record really holds: at most its count and its
// capacity, without the empty (all-zero) slots at its end, which a device that
// announces more entries than it sends leaves behind.
uint32_t HeldRows(uint32_t count, uint32_t capacity, const void* slots, size_t slot_size);

// The label of a field in the current language (its literal prefix, then its
// language text).
std::string FieldLabel(const FieldSpec& field);
// The refusal as one line in the current language.
std::string RefusalText(FieldTable fields, const Refusal& refusal);

// ---- declaring tables ----------------------------------------------------

template <class M>
constexpr FieldWidth WidthOf() {
    if constexpr (std::is_array_v<M>) {
        static_assert(sizeof(std::remove_extent_t<M>) == 1, "text fields are char arrays");
        return FieldWidth::kChars;
    } else {
        static_assert(std::is_integral_v<M> && (sizeof(M) == 1 || sizeof(M) == 2 || sizeof(M) == 4),
                      "number fields are 8, 16 or 32 bits");
        return sizeof(M) == 1        ? FieldWidth::kU8
               : sizeof(M) == 2      ? FieldWidth::kU16
               : std::is_signed_v<M> ? FieldWidth::kI32
                                     : FieldWidth::kU32;
    }
}

template <class M>
constexpr std::pair<int64_t, int64_t> FullRange() {
    if constexpr (std::is_array_v<M>)
        return {0, 0};
    else
        return {int64_t(std::is_signed_v<M> && sizeof(M) == 4 ? INT32_MIN : 0),
                sizeof(M) == 1        ? 255
                : sizeof(M) == 2      ? 65535
                : std::is_signed_v<M> ? INT32_MAX
                                      : int64_t(UINT32_MAX)};
}

// The same row with a fixed label, or a fixed prefix before its text label
// ("RTSP " before "Port").
constexpr FieldSpec WithLiteral(FieldSpec field, const char* literal) {
    field.literal = literal;
    return field;
}

// The same row with a fixed text after its text label ("Position " "X").
constexpr FieldSpec WithSuffix(FieldSpec field, const char* suffix) {
    field.suffix = suffix;
    return field;
}

// The same row with a unit after its control.
constexpr FieldSpec WithUnit(FieldSpec field, int unit) {
    field.unit = unit;
    return field;
}

}  // namespace config

#define CFG_MEMBER_TYPE(T, m) std::remove_cvref_t<decltype(std::declval<T&>().m)>
#define CFG_PLACE(T, m)                                                              \
    config::WidthOf<CFG_MEMBER_TYPE(T, m)>(), static_cast<uint32_t>(offsetof(T, m)), \
        static_cast<uint32_t>(sizeof(std::declval<T&>().m))

// A row of a field table: control, language text of the label, the member.
#define CFG_TEXT(T, m, control, label)                                               \
    config::FieldSpec {                                                              \
        control, label, nullptr, config::FieldKind::kText, CFG_PLACE(T, m), 0, 0, {} \
    }
#define CFG_SECRET(T, m, control, label)                                               \
    config::FieldSpec {                                                                \
        control, label, nullptr, config::FieldKind::kSecret, CFG_PLACE(T, m), 0, 0, {} \
    }
#define CFG_IPV4(T, m, control, label)                                               \
    config::FieldSpec {                                                              \
        control, label, nullptr, config::FieldKind::kIpv4, CFG_PLACE(T, m), 0, 0, {} \
    }
#define CFG_LABEL(T, m, control, label)                                               \
    config::FieldSpec {                                                               \
        control, label, nullptr, config::FieldKind::kLabel, CFG_PLACE(T, m), 0, 0, {} \
    }
#define CFG_CHECK(T, m, control, label)                                               \
    config::FieldSpec {                                                               \
        control, label, nullptr, config::FieldKind::kCheck, CFG_PLACE(T, m), 0, 1, {} \
    }
#define CFG_NUMBER(T, m, control, label, lo, hi)                                         \
    config::FieldSpec {                                                                  \
        control, label, nullptr, config::FieldKind::kNumber, CFG_PLACE(T, m), lo, hi, {} \
    }
#define CFG_SLIDER(T, m, control, label, lo, hi)                                         \
    config::FieldSpec {                                                                  \
        control, label, nullptr, config::FieldKind::kSlider, CFG_PLACE(T, m), lo, hi, {} \
    }
#define CFG_EDIT_LIST(T, m, control, label, lo, hi, choices)                                    \
    config::FieldSpec {                                                                         \
        control, label, nullptr, config::FieldKind::kEditList, CFG_PLACE(T, m), lo, hi, choices \
    }
#define CFG_CHOICE(T, m, control, label, choices)                                           \
    config::FieldSpec {                                                                     \
        control, label, nullptr, config::FieldKind::kChoice, CFG_PLACE(T, m), 0, 0, choices \
    }
#define CFG_RADIO(T, m, control, label, choices)                                           \
    config::FieldSpec {                                                                    \
        control, label, nullptr, config::FieldKind::kRadio, CFG_PLACE(T, m), 0, 0, choices \
    }
