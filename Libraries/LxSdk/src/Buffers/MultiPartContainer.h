#pragma once

#include "Buffers/MultiPartSection.h"

#include <LxSdk/ILxMultiPartContainer.h>

#include <memory>
#include <vector>

namespace LxSdkLib
{

// The parts of a buffer's multi-part payload. Sections are created the first
// time a payload has that many parts and reused afterwards, so refilling a
// buffer allocates nothing.
class MultiPartContainer : public ILxMultiPartContainer
{
public:
    // The section to fill for the next part, created when needed.
    MultiPartSection& NextSection();
    // Makes the section returned by the last NextSection one of the parts.
    void CommitSection() { ++mCount; }
    void Clear();

    uint32_t GetPartCount() const override { return mCount; }
    ILxMultiPartSection* GetPart(uint32_t aIndex) override;

private:
    std::vector<std::unique_ptr<MultiPartSection>> mSections;
    uint32_t mCount = 0;
};

} // namespace LxSdkLib
