/*
 * Unpacks a right mask into flags, so mask 33 sets flags 0 and 5, and refuses commands without
 * theirs.
 */
#include "user_rights.h"

namespace app {

void UserRights::Fill(int mask) {
    for (size_t bit = 0; bit < flags_.size(); ++bit) flags_[bit] = (mask >> bit) & 1;
}

bool RequireRight(const UserRights& rights, Right right,
                  const std::function<void(int text_id)>& tell) {
    if (rights.Has(right)) return true;
    if (tell) tell(kNoPermissionText);
    return false;
}

}  // namespace app
