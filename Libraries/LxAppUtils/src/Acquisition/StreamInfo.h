#pragma once

#include <QxUtils/QxLogger.h>

#include <string>

class LxStream;

namespace LxAppUtilsLib
{

// Builds the statistics, warnings and errors lines of a stream from the
// parameters the stream keeps. Reads the parameters at each call and keeps
// nothing between calls; never changes the stream. Any thread: no field is
// written after construction.
class StreamInfo
{
public:
    explicit StreamInfo(LxStream* aStream);
    virtual ~StreamInfo();
    StreamInfo(const StreamInfo&) = delete;
    StreamInfo& operator=(const StreamInfo&) = delete;

    std::string GetStatistics(unsigned int aDisplayFPS) const;
    std::string GetWarnings(bool aBuffersReallocated) const;
    std::string GetErrors() const;

private:
    bool IsStreamOpen() const;

    LxStream* const mStream;
    QxUtilsLib::Logger* mLogger = nullptr;
};

} // namespace LxAppUtilsLib
