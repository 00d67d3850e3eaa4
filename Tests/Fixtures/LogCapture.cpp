/*
 * Hooks the process-wide logger for the lifetime of one object, appending each record it delivers
 * under the mutex that the read methods and Clear also take, so a test can read while other
 * threads log.
 */
#include "Fixtures/LogCapture.h"

#include <algorithm>

namespace LxTest
{

// The old minimum is read here, before the body overwrites it, for the destructor to put back.
LogCapture::LogCapture(uint32_t aMinimumPriority) : mPreviousMinimum(QxUtilsLib::Logger::GetMinimumPriority())
{
    QxUtilsLib::Logger::SetSink([this](const QxUtilsLib::LogRecord& aRecord) {
        std::lock_guard<std::mutex> lLock(mMutex);
        mRecords.push_back(aRecord);
    });
    QxUtilsLib::Logger::SetMinimumPriority(aMinimumPriority);
}

LogCapture::~LogCapture()
{
    // The sink captures this, so it is removed before mMutex and mRecords are destroyed.
    QxUtilsLib::Logger::SetSink(nullptr);
    QxUtilsLib::Logger::SetMinimumPriority(mPreviousMinimum);
}

// Returns a copy, so the result stays valid through later logging or a Clear.
std::vector<QxUtilsLib::LogRecord> LogCapture::GetRecords() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mRecords;
}

std::vector<std::string> LogCapture::GetMessages() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    std::vector<std::string> lMessages;
    lMessages.reserve(mRecords.size());
    for (const QxUtilsLib::LogRecord& lRecord : mRecords)
    {
        lMessages.push_back(lRecord.mMessage);
    }
    return lMessages;
}

size_t LogCapture::Count(const std::string& aMessage) const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return static_cast<size_t>(std::count_if(mRecords.begin(), mRecords.end(),
                                             [&](const QxUtilsLib::LogRecord& aRecord) {
                                                 return aRecord.mMessage == aMessage;
                                             }));
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lLock(mMutex);
    mRecords.clear();
}

} // namespace LxTest
