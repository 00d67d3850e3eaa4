#pragma once

#include <LxSdk/LxResult.h>

#include <string>

namespace LxView
{

// "ACCESS_DENIED: Width is locked while streaming": the code's name and the
// description when there is one.
std::string ResultText(const LxResult& aResult);

} // namespace LxView
