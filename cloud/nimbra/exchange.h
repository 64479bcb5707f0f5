// One request and its answer code, and the list memory handed to callers.
#pragma once

#include "answer.h"
#include "nimbra.h"
#include "request.h"
#include "transport.h"

#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace nimbra {

// Frames `body`, posts it and reads the answer's code. Gives the transport's
// failure code, KIRO_ERR_FAILED for an answer that is no usable JSON, or the
// service's "code"; when that is 0, `root` holds the answer.
int32_t exchange(Transport& transport, const char* cmd, int request_id, const JsonObject& body,
                 int page, int page_size, Json::Value& root);

// A zero-filled list of `items` items (`List` ends in the flexible member
// `items` of type `Item`), from the C heap; the CKiroFree* exports free it.
template <class List, class Item>
List* new_list(size_t items) {
    static_assert(std::is_trivially_copyable_v<Item>);
    return static_cast<List*>(std::calloc(1, sizeof(List) + items * sizeof(Item)));
}

// Frees a list and nulls the caller's pointer; 1 for a null address, else 0.
template <class List>
int32_t free_list(List** list) {
    if (list == nullptr) return 1;
    std::free(*list);
    *list = nullptr;
    return 0;
}

// A list of up to `n` items filled from the answer's array `items`: fill(item
// fields, item) reads one element and gives false to end the list before that
// element (lists that end at an element without a device id). Null when an
// element lacks a member or memory runs out.
template <class List, class Item, class Fill>
List* fill_list(const Json::Value& items, size_t n, Fill fill) {
    List* out = new_list<List, Item>(n);
    if (out == nullptr) return nullptr;
    for (size_t i = 0; i < n; ++i) {
        Fields f(items[static_cast<Json::ArrayIndex>(i)]);
        const bool keep = fill(f, out->items[i]);
        if (!f.ok()) {
            std::free(out);
            return nullptr;
        }
        if (!keep) {
            out->items[i] = Item{};
            break;
        }
        out->count++;
    }
    return out;
}

// Hands a finished list to the caller (or frees it when there is no pointer).
template <class List>
int32_t hand_over(List** list, List* out) {
    if (out == nullptr) return KIRO_ERR_FAILED;
    if (list != nullptr)
        *list = out;
    else
        std::free(out);
    return 0;
}

// The list head members every list answer carries: the array `member` and "count".
inline bool list_answer(const Json::Value& root, const char* member, const Json::Value*& items,
                        int32_t& total) {
    Fields answer(root);
    items = &answer.array(member);
    answer.i32("count", total);
    return answer.ok();
}

// Element 0 of the answer's array "body", the object a record is filled from.
inline const Json::Value* first_body(const Json::Value& root) {
    Fields answer(root);
    const Json::Value& items = answer.array("body");
    if (!answer.ok() || items.empty() || !items[0].isObject()) return nullptr;
    return &items[0];
}

// The integer member `name` of element 0 of the answer's array "body".
bool first_body_int(const Json::Value& root, const char* name, int32_t& out);

// The number of items a list answer may fill: the service's count, bounded
// by the caller's limit and by the items the answer holds.
size_t bounded_count(int64_t count, int64_t limit, const Json::Value& items);

}  // namespace nimbra
