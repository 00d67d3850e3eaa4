#pragma once

#include <utility>

namespace LxView
{

// Runs a function when the scope it lives in ends, on every way out of it.
template <typename Function>
class ScopeExit
{
public:
    explicit ScopeExit(Function aFunction) : mFunction(std::move(aFunction)) {}
    ~ScopeExit() { mFunction(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Function mFunction;
};

} // namespace LxView
