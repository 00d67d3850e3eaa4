// Loading settings files: the configuration reader (parse, limits, index by
// name) beside pugixml parsing the same file and copying every name and value
// out, the least a reader of the format has to do. Files of 100,000 entries
// and of 100 MB.

#include <LxSdk/LxConfiguration.h>
#include <LxSdk/LxProperty.h>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace
{

std::filesystem::path FileOf(const char* aName)
{
    return std::filesystem::temp_directory_path() / aName;
}

// 100,000 values and one list of 100,000 properties: many small entries.
const std::filesystem::path& ManyEntriesFile()
{
    static const std::filesystem::path sPath = [] {
        const std::filesystem::path lPath = FileOf("lx-configuration-benchmark-entries.xml");
        LxConfigurationWriter lWriter;
        LxPropertyList lList;
        for (int i = 0; i < 100000; ++i)
        {
            const std::string lNumber = std::to_string(i);
            // The benchmark measures the work; the tests check its results.
            (void)lWriter.Store(LxString("value" + lNumber), LxString("v" + lNumber));
            lList.Add(LxProperty(LxString("p" + lNumber), LxString(lNumber)));
        }
        // The benchmark measures the work; the tests check its results.
        (void)lWriter.Store(lList, LxString("list"));
        (void)lWriter.Save(LxString(lPath.string()));
        return lPath;
    }();
    return sPath;
}

// 100 values of 1,000,000 bytes: 100 MB that a reader has to take in whole.
const std::filesystem::path& HundredMegabyteFile()
{
    static const std::filesystem::path sPath = [] {
        const std::filesystem::path lPath = FileOf("lx-configuration-benchmark-100mb.xml");
        LxConfigurationWriter lWriter;
        const LxString lValue(std::string(1000 * 1000, 'v'));
        for (int i = 0; i < 100; ++i)
        {
            // The benchmark measures the work; the tests check its results.
            (void)lWriter.Store(lValue, LxString("v" + std::to_string(i)));
        }
        // The benchmark measures the work; the tests check its results.
        (void)lWriter.Save(LxString(lPath.string()));
        return lPath;
    }();
    return sPath;
}

void LoadWithReader(benchmark::State& aState, const std::filesystem::path& aPath)
{
    for (auto _ : aState)
    {
        LxConfigurationReader lReader;
        if (lReader.Load(LxString(aPath.string())).IsFailure())
        {
            aState.SkipWithError("the reader refused the file");
            return;
        }
        benchmark::DoNotOptimize(lReader);
    }
    aState.SetBytesProcessed(static_cast<int64_t>(aState.iterations()) *
                             static_cast<int64_t>(std::filesystem::file_size(aPath)));
}

void LoadWithPugixml(benchmark::State& aState, const std::filesystem::path& aPath)
{
    for (auto _ : aState)
    {
        pugi::xml_document lDocument;
        if (!lDocument.load_file(aPath.c_str(), pugi::parse_default & ~pugi::parse_wconv_attribute))
        {
            aState.SkipWithError("pugixml refused the file");
            return;
        }
        std::vector<std::pair<std::string, std::string>> lEntries;
        for (const pugi::xml_node lNode : lDocument.document_element().children())
        {
            lEntries.emplace_back(lNode.attribute("name").value(), lNode.attribute("value").value());
            for (const pugi::xml_node lProperty : lNode.children("property"))
            {
                lEntries.emplace_back(lProperty.attribute("name").value(), lProperty.attribute("value").value());
            }
        }
        benchmark::DoNotOptimize(lEntries);
    }
    aState.SetBytesProcessed(static_cast<int64_t>(aState.iterations()) *
                             static_cast<int64_t>(std::filesystem::file_size(aPath)));
}

void BM_Reader_200000Entries(benchmark::State& aState)
{
    LoadWithReader(aState, ManyEntriesFile());
}
void BM_Pugixml_200000Entries(benchmark::State& aState)
{
    LoadWithPugixml(aState, ManyEntriesFile());
}
void BM_Reader_100MB(benchmark::State& aState)
{
    LoadWithReader(aState, HundredMegabyteFile());
}
void BM_Pugixml_100MB(benchmark::State& aState)
{
    LoadWithPugixml(aState, HundredMegabyteFile());
}

BENCHMARK(BM_Reader_200000Entries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pugixml_200000Entries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reader_100MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pugixml_100MB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
