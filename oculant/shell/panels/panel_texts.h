// Language texts of the shell's panels that the other windows do not share.
#pragma once

// "The window is not available yet": the tip of commands whose window does not
// exist in this build.
inline constexpr int kTextWindowNotAvailable = 2070;
// "You do not have the right to do this."
inline constexpr int kTextNoRight = 2071;
