#pragma once

// A settings file written with the given values and read back, removed again
// when the object goes, for the tests of the classes that load their settings.

#include <LxSdk/LxConfiguration.h>
#include <LxSdk/LxString.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

class SettingsFile
{
public:
    explicit SettingsFile(const std::map<std::string, std::string>& aValues)
        : mPath(std::filesystem::temp_directory_path() /
                ("lxsettings-" + std::to_string(::getpid()) + "-" + std::to_string(sCounter++) + ".xml"))
    {
        LxConfigurationWriter lWriter;
        for (const auto& [lName, lValue] : aValues)
        {
            EXPECT_TRUE(lWriter.Store(LxString(lValue), LxString(lName)).IsOK());
        }
        EXPECT_TRUE(lWriter.Save(LxString(mPath.string())).IsOK());
        EXPECT_TRUE(mReader.Load(LxString(mPath.string())).IsOK());
    }
    ~SettingsFile() { std::filesystem::remove(mPath); }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    LxConfigurationReader* Reader() { return &mReader; }
    const std::filesystem::path& Path() const { return mPath; }

private:
    static inline int sCounter = 0;
    std::filesystem::path mPath;
    LxConfigurationReader mReader;
};
