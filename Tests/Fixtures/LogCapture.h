#pragma once

#include <QxUtils/QxLogger.h>

#include <mutex>
#include <string>
#include <vector>

namespace LxTest
{

// Captures every log record written while it lives (all priorities) and
// restores the process-wide sink and minimum priority afterwards. Records may
// come from any thread.
class LogCapture
{
public:
    explicit LogCapture(uint32_t aMinimumPriority = 0);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<QxUtilsLib::LogRecord> GetRecords() const;
    std::vector<std::string> GetMessages() const;
    // How many records carry exactly this message.
    size_t Count(const std::string& aMessage) const;
    void Clear();

private:
    uint32_t mPreviousMinimum;
    // Guards mRecords.
    mutable std::mutex mMutex;
    std::vector<QxUtilsLib::LogRecord> mRecords;
};

} // namespace LxTest
