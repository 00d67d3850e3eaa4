#pragma once

#include <string>

namespace LxView
{

// aText made safe to print on a terminal: valid UTF-8 passes unchanged, while
// control characters (C0, DEL and C1) and bytes that are not valid UTF-8 are
// written as escapes (\n, \t, \x1B), so that text from a camera or a settings
// file can neither move the cursor nor change the terminal's state.
std::string TerminalText(const std::string& aText);

} // namespace LxView
