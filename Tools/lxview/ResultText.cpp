/*
 * Joins a result's code name and its description with a colon, or gives the name alone when the
 * description is absent or empty.
 */
#include "ResultText.h"

namespace LxView
{

std::string ResultText(const LxResult& aResult)
{
    std::string lText = aResult.GetCodeString().GetString();
    if (aResult.HasDescription() && !aResult.GetDescription().IsEmpty())
    {
        lText += ": " + aResult.GetDescription().GetString();
    }
    return lText;
}

} // namespace LxView
