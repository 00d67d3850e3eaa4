/*
 * Hands out reusable sections: NextSection returns the slot just past the counted parts, GetPart
 * sees counted ones only, and Clear empties those but keeps their memory.
 */
#include "Buffers/MultiPartContainer.h"

namespace LxSdkLib
{

MultiPartSection& MultiPartContainer::NextSection()
{
    if (mSections.size() <= mCount)
    {
        mSections.push_back(std::make_unique<MultiPartSection>());
    }
    return *mSections[mCount];
}

void MultiPartContainer::Clear()
{
    for (uint32_t i = 0; i < mCount; ++i)
    {
        mSections[i]->Clear();
    }
    mCount = 0;
}

ILxMultiPartSection* MultiPartContainer::GetPart(uint32_t aIndex)
{
    return aIndex < mCount ? mSections[aIndex].get() : nullptr;
}

} // namespace LxSdkLib
