// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace stashpad {

// The program classes of the option ExcludedPrograms: a comma-separated list,
// blanks around each name ignored, empty names dropped.
std::vector<std::string> parseExcludedPrograms(std::string_view list);

// True when either string of an owner's WM_CLASS ("instance\0class", or one
// of them alone) is on `excluded`, letters compared without case.
bool isExcludedProgram(const std::vector<std::string>& excluded, std::string_view instance,
                       std::string_view className);

}  // namespace stashpad
