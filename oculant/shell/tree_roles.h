// The roles of the device tree's items, as the tree's model gives them and the
// left pane, the commands and the drag tree read them.
#pragma once

#include <Qt>

inline constexpr int kTreeRoleId = Qt::UserRole;            // the record id (int)
inline constexpr int kTreeRoleKind = Qt::UserRole + 1;      // a TreeItemKind (int)
inline constexpr int kTreeRolePicture = Qt::UserRole + 10;  // the picture number (int)
enum TreeItemKind : int { kTreeArea = 0, kTreeDevice = 1, kTreeChannel = 2 };
