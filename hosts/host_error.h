// A module or an instance that cannot be used as asked: the text says which and why, in
// words a user can act on ("cannot load plug-in x.clap: it exports no clap_entry").
#pragma once

#include <stdexcept>
#include <string>

struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
