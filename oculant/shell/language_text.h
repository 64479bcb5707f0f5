// The numbered texts as toolkit strings, for the program's windows. Header only,
// so the language table's library stays free of the toolkit.
#pragma once

#include <QString>

#include "language.h"

// Entry id of the language table (" " for an id outside it).
inline QString Text(int id) { return QString::fromStdString(GetXmlString(id)); }
