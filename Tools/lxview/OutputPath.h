#pragma once

#include <string>

namespace LxView
{

// Whether a file can be created or replaced at aPath: its folder exists and
// takes new files, and a file already there may be written. Checked before
// the camera is opened, so that a run does not stream for nothing. Leaves
// nothing behind. False with a one-line reason in aError that starts with
// aWhat (the option, "--record").
bool CheckOutputPath(const std::string& aPath, const std::string& aWhat, std::string& aError);

// What lxview can find out about why writing aPath failed, from the file
// system and from the system's text of the failure (aSystemText, as the
// writer reports it): "the disk is full", "the folder ... is not writable",
// or empty when it cannot tell.
std::string OutputFailureCause(const std::string& aPath, const std::string& aSystemText);

} // namespace LxView
