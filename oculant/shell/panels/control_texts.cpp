/*
 * Looks up numbered texts in the language table and hands them to the generic controls' types.
 */
#include "control_texts.h"

#include "language.h"

CalendarTexts CalendarLanguageTexts() {
    CalendarTexts t;
    t.today = GetXmlString(110);
    // The ids are consecutive: tip i is text 111 + i, so the third tip is 113.
    for (size_t i = 0; i < t.tips.size(); ++i) t.tips[i] = GetXmlString(111 + int(i));
    for (size_t i = 0; i < t.weekdays.size(); ++i) t.weekdays[i] = GetXmlString(116 + int(i));
    t.year = GetXmlString(180);
    t.month = GetXmlString(181);
    t.title = GetXmlString(kTextCalendarTitle);
    return t;
}

CGridColumnTraitProgress* NewProgressTrait() {
    return new CGridColumnTraitProgress(GetXmlString(900), GetXmlString(901));
}

std::string ChannelLanguageText() { return GetXmlString(48); }
