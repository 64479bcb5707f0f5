// Lists whose column widths come from the design: a width made for one
// language's title can cut the other's.
#pragma once

class QHeaderView;

// Widens each visible column that is narrower than its title needs; wider
// columns keep their width.
void WidenColumnsToTitles(QHeaderView* header);
