// The control's dispatch interface `_DPlugra` and its event interface `_DPlugraEvents`,
// each one table: dispatch id, name, argument and result automation types and, for the
// members, the handler on the control. Callers (the host's bridge, tests) find a member by
// name or by id and invoke it through the table only; a member the table lacks does not exist.
//
// Automation types keep their widths: BSTR is UTF-8 text, I2/UI2/I4 are checked against
// their ranges, BOOL is a boolean. A value is one Variant; the argument check is done by
// whoever turns outside input into Variants (check_arguments below), never by the handlers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#define PLUGRA_API __attribute__((visibility("default")))

class CPlugraCtrl;

namespace plugra {

enum class VT : uint8_t { EMPTY, BSTR, I2, UI2, I4, BOOL };

// The automation name of a type ("BSTR", "I4", ...), for messages and the page script.
PLUGRA_API const char* vt_name(VT t);

// EMPTY, an integer (I2, UI2, I4), a boolean or a UTF-8 text.
using Variant = std::variant<std::monostate, int32_t, bool, std::string>;

// Whether v is a value of type t (an integer within t's range).
PLUGRA_API bool variant_fits(const Variant& v, VT t);

enum class MemberKind : uint8_t { Method, Property };

struct DispMember {
    int dispid;
    const char* name;
    MemberKind kind;
    std::vector<VT> params;  // a property: its one value type
    VT result;               // a property: its value type
    // Method: the call. Property: the get (args empty) and put (one arg) share one handler,
    // told apart by the argument count. Null: the member is declared but not served by this
    // build; invoking it is an error the caller reports.
    Variant (*handler)(CPlugraCtrl& ctrl, std::span<const Variant> args);
};

struct DispEvent {
    int dispid;
    const char* name;
    std::vector<VT> params;  // none or one
};

PLUGRA_API std::span<const DispMember> members();
PLUGRA_API std::span<const DispEvent> events();

// Members are found by their exact name or their id; null when there is none.
PLUGRA_API const DispMember* find_member(std::string_view name);
PLUGRA_API const DispMember* find_member(int dispid);
PLUGRA_API const DispEvent* find_event(int dispid);

// Checks a call's arguments against the member: count and each type. Empty on success,
// else the reason ("expects 2 arguments, got 1", "argument 1 must be I2").
PLUGRA_API std::string check_arguments(const DispMember& m, std::span<const Variant> args);

}  // namespace plugra
