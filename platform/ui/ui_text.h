// The suite's texts (UTF-8 std::string everywhere) as the toolkit's strings.
#pragma once

#include <QString>
#include <string>

namespace ui {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace ui
