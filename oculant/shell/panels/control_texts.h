// The program's language texts for the generic controls, which take their
// texts as arguments and know nothing of the language table.
#pragma once

#include "calendar_wnd.h"
#include "grid_list_ctrl.h"

// The calendar's title: the year and the month as the language writes them.
inline constexpr int kTextCalendarTitle = 3185;

// The calendar's "today", button tips, weekday names and title.
CalendarTexts CalendarLanguageTexts();
// A progress column showing "<running>: n%" or the failed text.
CGridColumnTraitProgress* NewProgressTrait();
// The word before a channel's number in the device choice tree.
std::string ChannelLanguageText();
