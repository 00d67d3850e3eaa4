/*
 * Writes a status object and the broadcast's counters as text in the Prometheus exposition format.
 * MetricsText has a Writer flatten the status object into gauges named by their path, then adds
 * the latency figures that Flatten leaves out, then the serving figures. The Writer puts the
 * camera label on every sample and remembers which names it has declared. It lives for one call,
 * so each text is complete in itself.
 */
#include "Serve/Metrics.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace LxView
{

namespace
{

using json = nlohmann::ordered_json;

// A label value as the format quotes it: backslash, quote and newline escaped.
std::string LabelValue(const std::string& aText)
{
    // An unescaped quote would end the label value early: a"b has to become a\"b. Other bytes,
    // UTF-8 sequences included, pass unchanged.
    std::string lValue;
    for (const char lCharacter : aText)
    {
        if (lCharacter == '\\' || lCharacter == '"')
        {
            lValue += '\\';
            lValue += lCharacter;
        }
        else if (lCharacter == '\n')
        {
            lValue += "\\n";
        }
        else
        {
            lValue += lCharacter;
        }
    }
    return lValue;
}

std::string Number(double aValue)
{
    // printf's spelling of this value varies in case and sign between platforms, so the format's
    // own is written.
    if (std::isnan(aValue))
    {
        return "NaN";
    }
    char lText[64];
    // Seventeen significant digits bring any double back exactly, at the price of texts like
    // 0.10000000000000001 for 0.1. The longest result has 24 characters, well within the buffer.
    std::snprintf(lText, sizeof(lText), "%.17g", aValue);
    return lText;
}

class Writer
{
public:
    explicit Writer(const std::string& aCamera) : mLabel("camera=\"" + LabelValue(aCamera) + "\"") {}

    void Metric(const std::string& aName, const char* aType, const char* aHelp, double aValue,
                const std::string& aMoreLabels = std::string())
    {
        // HELP and TYPE may appear once per name, however many samples follow. The spaces around
        // the name keep lxview_a from being found inside lxview_ab.
        if (mDeclared.find(" " + aName + " ") == std::string::npos)
        {
            mDeclared += " " + aName + " ";
            mText << "# HELP " << aName << " " << aHelp << "\n# TYPE " << aName << " " << aType << "\n";
        }
        // aMoreLabels brings its own leading comma, since the camera label always stands before
        // it.
        mText << aName << "{" << mLabel << aMoreLabels << "} " << Number(aValue) << "\n";
    }

    // Every number of a status object, named by its path.
    void Flatten(const json& aObject, const std::string& aPrefix)
    {
        for (const auto& [lKey, lValue] : aObject.items())
        {
            // Latency is written by MetricsText with labels and in seconds. The test applies at
            // every depth, because Flatten calls itself for nested objects.
            if (lKey == "latency" || lKey == "time")
            {
                continue;
            }
            const std::string lName = aPrefix + "_" + lKey;
            // With the prefix lxview, {"a": {"b": 3}} gives lxview_a_b with the value 3. Strings,
            // arrays and nulls match no branch and are left out.
            if (lValue.is_object())
            {
                Flatten(lValue, lName);
            }
            else if (lValue.is_number())
            {
                Metric(lName, "gauge", "the status object's figure of the same path", lValue.get<double>());
            }
            else if (lValue.is_boolean())
            {
                Metric(lName, "gauge", "the status object's flag of the same path (1: true)",
                       lValue.get<bool>() ? 1.0 : 0.0);
            }
        }
    }

    std::string Text() const { return mText.str(); }

private:
    const std::string mLabel;
    std::string mDeclared;
    std::ostringstream mText;
};

} // namespace

std::string MetricsText(const json& aStatus, const std::string& aCamera, const FrameBroadcast::Counters& aServed)
{
    Writer lWriter(aCamera);
    lWriter.Flatten(aStatus, "lxview");
    // contains comes first because operator[] on a const object must not be given a missing key.
    // Without latency the remaining metrics are still written.
    if (aStatus.contains("latency") && aStatus["latency"].is_object())
    {
        for (const auto& [lStage, lFigures] : aStatus["latency"].items())
        {
            if (!lFigures.is_object())
            {
                continue;
            }
            const std::string lLabels = ",stage=\"" + LabelValue(lStage) + "\"";
            const char* const kHelp = "latency from the frame's reception to the stage, over the last status period";
            // The maximum is passed as quantile 1, the point that no measured value exceeds.
            for (const auto& [lKey, lQuantile] : {std::pair<const char*, const char*>{"medianms", "0.5"},
                                                  std::pair<const char*, const char*>{"p99ms", "0.99"},
                                                  std::pair<const char*, const char*>{"maxms", "1"}})
            {
                if (lFigures.contains(lKey) && lFigures[lKey].is_number())
                {
                    // The figures are in milliseconds and the metric in seconds: 12.5 is written
                    // as 0.0125.
                    lWriter.Metric("lxview_latency_seconds", "summary", kHelp, lFigures[lKey].get<double>() / 1000.0,
                                   lLabels + ",quantile=\"" + lQuantile + "\"");
                }
            }
            if (lFigures.contains("count") && lFigures["count"].is_number())
            {
                // A gauge, because the count covers one period and can fall again.
                lWriter.Metric("lxview_latency_frames", "gauge", "frames measured in the last period, per stage",
                               lFigures["count"].get<double>(), lLabels);
            }
        }
    }
    lWriter.Metric("lxview_serve_viewers", "gauge", "browsers watching the picture", aServed.mViewers);
    // FrameBroadcast only ever adds to the three totals, as a counter requires, while the number
    // of viewers above can fall. The casts to double are exact up to 2^53.
    lWriter.Metric("lxview_serve_pictures_encoded_total", "counter", "pictures encoded for the viewers",
                   static_cast<double>(aServed.mEncoded));
    lWriter.Metric("lxview_serve_pictures_sent_total", "counter", "pictures sent to viewers",
                   static_cast<double>(aServed.mSent));
    lWriter.Metric("lxview_serve_pictures_skipped_total", "counter", "pictures a busy viewer did not get",
                   static_cast<double>(aServed.mSkipped));
    return lWriter.Text();
}

} // namespace LxView
