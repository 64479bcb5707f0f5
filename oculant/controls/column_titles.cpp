/*
 * Raises each visible section to its size hint and shrinks none; hidden sections are skipped.
 */
#include "column_titles.h"

#include <QHeaderView>

void WidenColumnsToTitles(QHeaderView* header) {
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c)) continue;
        const int need = header->sectionSizeHint(c);
        if (header->sectionSize(c) < need) header->resizeSection(c, need);
    }
}
