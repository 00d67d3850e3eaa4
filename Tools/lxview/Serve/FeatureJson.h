#pragma once

#include <LxSdk/LxResult.h>

#include <nlohmann/json.hpp>

#include <string>

class LxGenParameter;
class LxGenParameterArray;

namespace LxView
{

// The camera's features as the page and /api/features show them: name,
// display name, description, category path, kind, access, the value as
// text, range, unit and entries. Every text is the camera's, carried as a
// JSON string; the page puts it in as text, never as markup.
nlohmann::ordered_json FeatureObject(const LxGenParameter& aFeature);
nlohmann::ordered_json FeatureList(const LxGenParameterArray& aFeatures);

// Applies a write: a command is executed, any other feature takes aValue
// (a JSON string, number or boolean) through its text form. The camera's
// result, with its description, says why a write was refused.
LxResult WriteFeature(LxGenParameter& aFeature, const nlohmann::json& aValue);

} // namespace LxView
