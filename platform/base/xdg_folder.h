// The user's base folders, resolved by one rule for every program and library.
//
// The rule (XDG base directories): $XDG_CONFIG_HOME, $XDG_DATA_HOME or
// $XDG_STATE_HOME when it holds an absolute path; a relative or empty value is
// ignored. Otherwise the home folder's default under it: ".config",
// ".local/share", ".local/state". The home folder is $HOME when absolute, else
// the password database's entry of the user; none known gives "".
#pragma once

#include <string>

namespace base {

enum class XdgFolder { config, data, state };

// The folder without a trailing '/' (the root is "/"); "" when no absolute folder is known.
std::string xdg_folder(XdgFolder which);

// The user's home folder by the same rule ($HOME when absolute, else the password
// database's entry), as given; "" when none is known.
std::string home_folder();

}  // namespace base
