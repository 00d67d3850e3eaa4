#include "Acquisition/StreamInfo.h"

#include "Frame/LibraryFrame.h"

#include <LxSdk/LxGenParameterArray.h>
#include <LxSdk/LxStream.h>

#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

namespace LxAppUtilsLib
{

namespace
{

// A parameter counts only when the array has it with that type and it can be
// read now; a read that fails then leaves the value at 0.
template <typename TParameter>
const TParameter* Usable(const TParameter* aParameter)
{
    if (aParameter != nullptr && aParameter->IsAvailable() && aParameter->IsReadable())
    {
        return aParameter;
    }
    return nullptr;
}

bool ReadInteger(const LxGenParameterArray& aParameters, const char* aName, int64_t& aValue)
{
    aValue = 0;
    const LxGenInteger* lParameter = Usable(aParameters.GetInteger(aName));
    if (lParameter == nullptr)
    {
        return false;
    }
    // On failure the value keeps its default, which the checks that follow treat as absent.
    (void)lParameter->GetValue(aValue);
    return true;
}

bool ReadFloat(const LxGenParameterArray& aParameters, const char* aName, double& aValue)
{
    aValue = 0.0;
    const LxGenFloat* lParameter = Usable(aParameters.GetFloat(aName));
    if (lParameter == nullptr)
    {
        return false;
    }
    // On failure the value keeps its default, which the checks that follow treat as absent.
    (void)lParameter->GetValue(aValue);
    return true;
}

// Two decimals, rounded, independent of the process locale.
std::string FormatRate(double aValue)
{
    std::ostringstream lText;
    lText.imbue(std::locale::classic());
    lText << std::fixed << std::setprecision(2) << aValue;
    return lText.str();
}

std::string Transport(const LxStream& aStream)
{
    switch (aStream.GetStreamKind())
    {
    case LxStreamKindGEV:
    {
        const auto* lStream = dynamic_cast<const LxStreamGEV*>(&aStream);
        const bool lTCP = lStream != nullptr && lStream->GetDataReceiverType() == LxDataReceiverTypeTCP;
        return lTCP ? "GVSP/TCP " : "GVSP/UDP ";
    }
    case LxStreamKindU3V:
        return "U3V ";
    case LxStreamKindRTP:
    {
        const auto* lStream = dynamic_cast<const LxStreamRTP*>(&aStream);
        const bool lTCP = lStream != nullptr && lStream->GetTCPServerPort() != 0;
        return lTCP ? "RTP/TCP " : "RTP/UDP ";
    }
    default:
        return std::string();
    }
}

} // namespace

StreamInfo::StreamInfo(LxStream* aStream) : mStream(aStream)
{
    mLogger = CreateLogger();
}

StreamInfo::~StreamInfo()
{
    FreeLogger(mLogger);
}

bool StreamInfo::IsStreamOpen() const
{
    return mStream != nullptr && mStream->IsOpen();
}

std::string StreamInfo::GetStatistics(unsigned int aDisplayFPS) const
{
    if (!IsStreamOpen())
    {
        return std::string();
    }
    const LxGenParameterArray& lParameters = *mStream->GetParameters();

    std::string lImages = "N/A";
    std::string lRate = "N/A";
    std::string lBandwidth = "N/A";
    std::string lDisplay = "N/A";
    std::string lMarker;

    int64_t lBlockCount = 0;
    if (ReadInteger(lParameters, "BlockCount", lBlockCount))
    {
        lImages = std::to_string(lBlockCount);
    }
    // The marker flags a receiver other than the virtual one, as the
    // stream reports it.
    int64_t lReceiverType = 0;
    if (ReadInteger(lParameters, "DataReceiverType", lReceiverType) && lReceiverType != LxDataReceiverTypeVirtual)
    {
        lMarker = "*";
    }
    // One image gives no interval, so the rates mean nothing before the second.
    if (lBlockCount > 1)
    {
        double lValue = 0.0;
        if (ReadFloat(lParameters, "AcquisitionRate", lValue))
        {
            lRate = FormatRate(lValue);
        }
        if (ReadFloat(lParameters, "Bandwidth", lValue))
        {
            lBandwidth = FormatRate(lValue / 1000000.0);
        }
        if (aDisplayFPS > 0)
        {
            lDisplay = std::to_string(aDisplayFPS);
        }
    }

    return Transport(*mStream) + "Stream: " + lImages + " images    " + lRate + " FPS    " + lBandwidth + " Mbps" +
           lMarker + "     Display: " + lDisplay + " FPS";
}

std::string StreamInfo::GetWarnings(bool aBuffersReallocated) const
{
    if (!IsStreamOpen())
    {
        return std::string();
    }
    const LxGenParameterArray& lParameters = *mStream->GetParameters();

    static constexpr struct
    {
        const char* mParameter;
        const char* mWord;
    } kWarnings[] = {
        {"ResendPacketRequested", "resends"},
        {"BlockIDsMissing", "missing block IDs"},
        {"PipelineBlocksDropped", "pipeline dropped images"},
        {"BlocksDropped", "device dropped images"},
        {"PartialLineMissing", "partial lines missing"},
        {"FullLineMissing", "full lines missing"},
    };

    std::vector<const char*> lWords;
    if (aBuffersReallocated)
    {
        lWords.push_back("buffers reallocated");
    }
    for (const auto& lWarning : kWarnings)
    {
        int64_t lValue = 0;
        if (ReadInteger(lParameters, lWarning.mParameter, lValue) && lValue > 0)
        {
            lWords.push_back(lWarning.mWord);
        }
    }

    std::string lText = "Warnings: ";
    if (lWords.empty())
    {
        return lText + "N/A";
    }
    for (size_t lIndex = 0; lIndex < lWords.size(); ++lIndex)
    {
        if (lIndex > 0)
        {
            lText += ", ";
        }
        lText += lWords[lIndex];
    }
    return lText;
}

std::string StreamInfo::GetErrors() const
{
    if (!IsStreamOpen())
    {
        return std::string();
    }
    const LxGenParameterArray& lParameters = *mStream->GetParameters();

    std::string lCount;
    int64_t lErrorCount = 0;
    if (ReadInteger(lParameters, "ErrorCount", lErrorCount))
    {
        lCount = std::to_string(lErrorCount);
    }

    std::string lLastError;
    if (const LxGenEnum* lEnum = Usable(lParameters.GetEnum("LastError")))
    {
        int64_t lValue = 0;
        // On failure the value keeps its default, which the checks that follow treat as absent.
        (void)lEnum->GetValue(lValue);
        if (lValue == 0)
        {
            lLastError = "N/A";
        }
        else
        {
            LxString lName;
            // On failure the value keeps its default, which the checks that follow treat as absent.
            (void)lEnum->GetValue(lName);
            lLastError = lName.GetString();
        }
    }

    return "Error count: " + lCount + "    Last error: " + lLastError;
}

} // namespace LxAppUtilsLib
