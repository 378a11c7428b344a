// The module's one exported symbol: the entry record hosts look up by name.
#include "clap/nym3bandeq_clap.h"

extern "C" {

__attribute__((visibility("default"))) extern const nymclap::PluginEntry clap_entry;

const nymclap::PluginEntry clap_entry = {
    nymclap::InterfaceVersion,
    nym_clap::entry_init,
    nym_clap::entry_deinit,
    nym_clap::entry_get_factory,
};
}
