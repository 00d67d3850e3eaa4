#pragma once

// lxapputils.Features: the GenICam features of a device (or the statistics
// of a stream) as a mapping in category order, with Python values: int,
// float, bool, str (an enumeration's entry, a string); commands are
// callables. Reads and writes release the GIL: a real camera answers over
// the network.

#include <LxSdk/LxGenParameterArray.h>

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

namespace LxPython
{

// What owns a parameter array: a device, a stream. Parameters() raises
// NotConnectedError once the owner is closed. Called holding the GIL.
class ParameterSource
{
public:
    virtual ~ParameterSource();
    virtual LxGenParameterArray& Parameters() = 0;
};

// The value of a readable parameter as Python sees it (see above; a
// command gives its Command object only through Features). Raises the
// read's failure. Called holding the GIL; releases it around the read
// unless aReleaseGil is false (a value read from memory, such as a chunk
// feature's, which other threads must not rebind meanwhile).
pybind11::object ReadFeature(LxGenParameter& aParameter, bool aReleaseGil = true);
// Writes aValue, converted to the parameter's kind: TypeError for a value
// of another kind, the write's failure otherwise.
void WriteFeature(LxGenParameter& aParameter, pybind11::handle aValue);

class Features
{
public:
    explicit Features(std::shared_ptr<ParameterSource> aSource);

    // The names, grouped by category in the order the categories first
    // appear, each group in feature order.
    std::vector<std::string> Names() const;
    // NotFoundError (a KeyError) for a name the array does not have.
    LxGenParameter& Get(const std::string& aName) const;
    bool Contains(const std::string& aName) const;
    pybind11::object GetItem(const std::string& aName) const;
    void SetItem(const std::string& aName, pybind11::handle aValue) const;
    uint32_t Count() const;
    // (name, value) of every feature readable now, commands and registers
    // left out.
    pybind11::list Items() const;

private:
    std::shared_ptr<ParameterSource> mSource;
};

// Registers Features, FeatureInfo and Command.
void BindFeatures(pybind11::module_& aModule);

} // namespace LxPython
