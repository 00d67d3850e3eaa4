#pragma once

#include <string>

namespace LxView
{

// The text of --help: the options by group, at most 100 columns wide, and the
// exit statuses.
std::string HelpText();

// The same as a man page (troff), for lxview of version aVersion.
std::string ManPage(const std::string& aVersion);

// A bash completion script for lxview's options and their fixed values.
std::string BashCompletion();

} // namespace LxView
