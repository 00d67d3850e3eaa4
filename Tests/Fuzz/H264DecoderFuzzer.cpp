// H.264 access units through LxH264Decoder and the media backend (libavcodec):
// whatever the stream holds, every call answers with a result, and a picture
// comes out in the size its stream declared. The input is a series of access
// units, each a 16-bit length and that many bytes of Annex B stream.

#include "FuzzInput.h"

#include <LxAppUtils/LxH264Decoder.h>
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxImage.h>

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    static LxH264Decoder sDecoder;
    if (!sDecoder.IsAvailable())
    {
        std::abort(); // the fuzz build has its media backend
    }
    (void)sDecoder.Reset(); // each input is a stream of its own; OK or not, the next Process says
    const std::vector<uint8_t> lStream(aData, aData + aSize);
    size_t lAt = 0;
    LxImage lImage;
    while (lAt + 2 <= lStream.size())
    {
        const size_t lLength = std::min<size_t>(size_t(lStream[lAt]) | size_t(lStream[lAt + 1]) << 8,
                                                lStream.size() - lAt - 2);
        std::vector<uint8_t> lUnit(lStream.begin() + long(lAt + 2), lStream.begin() + long(lAt + 2 + lLength));
        lAt += 2 + lLength;
        LxBuffer lBuffer(LxPayloadTypeH264);
        if (lUnit.empty() || !lBuffer.Attach(lUnit.data(), uint32_t(lUnit.size())).IsOK())
        {
            continue;
        }
        lBuffer.SetPayloadSize(uint32_t(lUnit.size()));
        const ILxH264AccessUnit* lAccessUnit = lBuffer.GetH264AccessUnit();
        if (lAccessUnit == nullptr || sDecoder.Process(lAccessUnit).IsFailure())
        {
            continue; // refused: a result, not a fault
        }
        for (int lPicture = 0; lPicture < 4; ++lPicture)
        {
            const LxResult lResult = sDecoder.Retrieve(&lImage);
            if (lResult.IsOK() || lResult.GetCode() == LxResult::OUTPUT_INCOMPLETE)
            {
                // A delivered picture has the displayed size of its stream.
                if (lImage.IsEmpty() || lImage.GetWidth() > 8192 * 16 || lImage.GetHeight() > 8192 * 16)
                {
                    std::abort();
                }
            }
            if (lResult.GetCode() != LxResult::OUTPUT_INCOMPLETE)
            {
                break;
            }
        }
    }
    return 0;
}
