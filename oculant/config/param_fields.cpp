/*
 * Converts between the raw bytes of a device's parameter record and the values of a page's Form,
 * driven by a table with one row per field. ReadFields builds fresh, unedited values; once the
 * page has changed some and marked them edited, WriteFields checks each of those and stores it in
 * the record, stopping at the first refusal, which RefusalText turns into a message. Both
 * functions ask GivenOf about a field before using its bytes, so what the device did not send is
 * neither read as a value nor overwritten. All numbers pass through int64_t, wide enough for
 * signed and unsigned 32-bit fields alike.
 */
#include "param_fields.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "base/secret_wipe.h"
#include "base/text_cut.h"
#include "language.h"

namespace config {
namespace {

// Copies through memcpy because a field may lie at an unaligned offset. The width decides the
// sign: bytes FF FF FF FF read as 4294967295 for kU32 and as -1 for kI32.
int64_t ReadNumber(FieldWidth width, const uint8_t* p) {
    switch (width) {
        case FieldWidth::kU8:
            return p[0];
        case FieldWidth::kU16: {
            uint16_t v;
            memcpy(&v, p, 2);
            return v;
        }
        case FieldWidth::kU32: {
            uint32_t v;
            memcpy(&v, p, 4);
            return v;
        }
        case FieldWidth::kI32: {
            int32_t v;
            memcpy(&v, p, 4);
            return v;
        }
        case FieldWidth::kChars:
            break;
    }
    return 0;
}

// Keeps only the low bits of the value (256 in a kU8 field would store 0), so WriteFields
// range-checks the number kinds first. Signed and unsigned 32-bit values share a case because
// their stored bits are the same.
void WriteNumber(FieldWidth width, int64_t value, uint8_t* p) {
    switch (width) {
        case FieldWidth::kU8:
            p[0] = uint8_t(value);
            break;
        case FieldWidth::kU16: {
            uint16_t v = uint16_t(value);
            memcpy(p, &v, 2);
            break;
        }
        case FieldWidth::kU32:
        case FieldWidth::kI32: {
            uint32_t v = uint32_t(value);
            memcpy(p, &v, 4);
            break;
        }
        case FieldWidth::kChars:
            break;
    }
}

// The widest range the field's width can hold.
std::pair<int64_t, int64_t> WidthRange(FieldWidth width) {
    switch (width) {
        case FieldWidth::kU8:
            return {0, 255};
        case FieldWidth::kU16:
            return {0, 65535};
        case FieldWidth::kU32:
            return {0, int64_t(UINT32_MAX)};
        case FieldWidth::kI32:
            return {INT32_MIN, INT32_MAX};
        case FieldWidth::kChars:
            break;
    }
    return {0, 0};
}

bool IsText(FieldKind kind) {
    return kind == FieldKind::kText || kind == FieldKind::kSecret || kind == FieldKind::kIpv4 ||
           kind == FieldKind::kLabel;
}

}  // namespace

// The worst byte decides for the whole field: a 4-byte number marked 1, 0, 1, 1 counts as not
// given, and a missing byte outranks a cut one.
Given GivenOf(const uint8_t* given, size_t at, size_t size) {
    if (!given) return Given::kYes;
    const uint8_t* b = given + at;
    if (std::find(b, b + size, kNotGiven) != b + size) return Given::kNo;
    if (std::find(b, b + size, kGivenCut) != b + size) return Given::kCut;
    return Given::kYes;
}

void ReadFields(FieldTable fields, const uint8_t* record, size_t size, Form& form, uint32_t base,
                const uint8_t* given) {
    for (const FieldSpec& f : fields) {
        FieldValue v;
        // Widening base to size_t first keeps the sum from wrapping at 32 bits where size_t is
        // larger.
        if (size_t(base) + f.offset + f.size > size) {
            form[f.control] = v;  // a table that does not fit the record shows nothing
            continue;
        }
        const uint8_t* p = record + base + f.offset;
        v.given = GivenOf(given, size_t(base) + f.offset, f.size);
        if (v.given == Given::kNo) {
            v.has_choice = false;  // 0 is no value the device sent
        } else if (f.kind == FieldKind::kSecret) {
            // Never shown: what the device sent stays in the loaded record only.
        } else if (IsText(f.kind)) {
            const char* c = reinterpret_cast<const char*>(p);
            // The length is bounded by the field because a text that fills it has no terminator: a
            // 4-byte field holding "ABCD" reads as all four characters.
            v.text.assign(c, strnlen(c, f.size));
            v.partial = v.given == Given::kCut || !base::utf8_well_formed(c, v.text.size());
        } else {
            v.number = ReadNumber(f.width, p);
            if (f.kind == FieldKind::kCheck) v.number = v.number != 0;
            if ((f.kind == FieldKind::kChoice || f.kind == FieldKind::kRadio) &&
                !f.choices.empty()) {
                // With choices 0, 1 and 2, a record value of 7 leaves no entry selected, yet
                // number still holds 7. A row without choices skips this and keeps has_choice
                // true.
                v.has_choice = false;
                for (const FieldChoice& c : f.choices) v.has_choice |= c.value == v.number;
            }
        }
        // Replaces the whole entry, so a repeated read also drops earlier edits and their edited
        // mark.
        form[f.control] = std::move(v);
    }
}

Refusal WriteFields(FieldTable fields, const Form& form, uint8_t* record, size_t size,
                    uint32_t base, uint8_t* given) {
    for (const FieldSpec& f : fields) {
        auto it = form.find(f.control);
        if (it == form.end() || !it->second.edited || f.kind == FieldKind::kLabel) continue;
        if (size_t(base) + f.offset + f.size > size) return Refusal{kTextTooLong, f.control, 0, 0};
        const FieldValue& v = it->second;
        // What the device did not send is not the operator's to set either.
        if (GivenOf(given, size_t(base) + f.offset, f.size) == Given::kNo)
            return Refusal{kTextNotGiven, f.control, 0, 0};
        uint8_t* p = record + base + f.offset;
        // Must come after the GivenOf check above, which would otherwise find every field given.
        if (given) memset(given + base + f.offset, kGiven, f.size);
        if (IsText(f.kind)) {
            // One byte stays free for the terminator, so a 16-byte field takes 15. An embedded
            // zero byte is refused because a later read would stop at it.
            if (v.text.size() > f.size - 1 || v.text.find('\0') != std::string::npos)
                return Refusal{kTextTooLong, f.control, 0, int64_t(f.size - 1)};
            // An empty address passes and clears the field.
            if (f.kind == FieldKind::kIpv4 && !v.text.empty() && !IsDottedIpv4(v.text))
                return Refusal{kTextBadAddress, f.control, 0, 0};
            // Clearing the whole field first removes the tail of a longer old text and supplies
            // the terminator.
            memset(p, 0, f.size);
            memcpy(p, v.text.data(), v.text.size());
            continue;
        }
        int64_t n = v.number;
        switch (f.kind) {
            case FieldKind::kCheck:
                n = n != 0;
                break;
            case FieldKind::kChoice:
            case FieldKind::kRadio: {
                // A list the page fills itself (no choices in the table) takes
                // whatever value its items carry.
                bool listed = v.has_choice && f.choices.empty();
                // Number is 0 by default, which may equal a real choice; testing has_choice keeps
                // an empty selection from passing as that entry.
                for (const FieldChoice& c : f.choices) listed |= v.has_choice && c.value == n;
                if (!listed) return Refusal{kTextNoChoice, f.control, 0, 0};
                break;
            }
            case FieldKind::kNumber:
            case FieldKind::kSlider:
            case FieldKind::kEditList: {
                auto [lo, hi] = WidthRange(f.width);
                // The table's range is narrowed to what the width can hold: 0 to 1000 on a kU8
                // field becomes 0 to 255, and the refusal names those limits.
                lo = std::max(lo, f.min);
                hi = std::min(hi, f.max);
                if (n < lo || n > hi) return Refusal{kTextOutOfRange, f.control, lo, hi};
                break;
            }
            default:
                break;
        }
        WriteNumber(f.width, n, p);
    }
    return {};
}

void WipeSecrets(FieldTable fields, Form& form) {
    for (const FieldSpec& f : fields) {
        if (f.kind != FieldKind::kSecret) continue;
        auto it = form.find(f.control);
        if (it == form.end()) continue;
        std::string& t = it->second.text;
        // Wiped before shrink_to_fit, which may release the buffer and put the old bytes out of
        // reach.
        base::wipe(t);
        t.shrink_to_fit();
        // Without this, a later WriteFields would store the emptied text as a new secret.
        it->second.edited = false;
    }
}

std::string FillText(std::string text, std::initializer_list<std::string> args) {
    int n = 1;
    for (const std::string& a : args) {
        const std::string mark = "%" + std::to_string(n++);
        // The search resumes behind the inserted text, so an argument that contains its own mark
        // cannot loop forever.
        for (size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + a.size()))
            text.replace(at, mark.size(), a);
    }
    return text;
}

// Only trailing empty slots are dropped: with count 10, capacity 8 and data in slots 0 and 2, the
// result is 3, and the empty slot 1 stays inside the list.
uint32_t HeldRows(uint32_t count, uint32_t capacity, const void* slots, size_t slot_size) {
    const auto* bytes = static_cast<const uint8_t*>(slots);
    uint32_t rows = std::min(count, capacity);
    while (rows > 0) {
        const uint8_t* last = bytes + size_t(rows - 1) * slot_size;
        if (std::any_of(last, last + slot_size, [](uint8_t b) { return b != 0; })) break;
        --rows;
    }
    return rows;
}

bool IsDottedIpv4(const std::string& text) {
    in_addr a{};
    // inet_pton takes exactly four decimal parts of 0..255 (no names, no octal).
    return text.size() <= 15 && inet_pton(AF_INET, text.c_str(), &a) == 1;
}

// Trailing colons and spaces are stripped so the label fits into a sentence: "RTSP " with "Port:"
// gives "RTSP Port".
std::string FieldLabel(const FieldSpec& field) {
    std::string label = field.literal ? field.literal : "";
    if (field.label) label += GetXmlString(field.label);
    if (field.suffix) label += field.suffix;
    while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
    return label;
}

// Low always fills %2 and high %3, which is why a length limit travels in high. The label stays
// empty if no row has the refused control.
std::string RefusalText(FieldTable fields, const Refusal& refusal) {
    std::string label;
    for (const FieldSpec& f : fields)
        if (f.control == refusal.control) label = FieldLabel(f);
    return FillText(GetXmlString(refusal.text),
                    {label, std::to_string(refusal.low), std::to_string(refusal.high)});
}

}  // namespace config
