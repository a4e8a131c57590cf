#pragma once

#include <stdexcept>
#include <string>

// Whatever ends a game call early: no connection, silence, an HTTP error status, an answer too
// large, a body that is not JSON, a member of the wrong kind. The runner turns it into the call's
// one failure line; the text is for diagnostics only and never shown.
class CallError : public std::runtime_error {
public:
    explicit CallError(const std::string& what) : std::runtime_error(what) {}
};
