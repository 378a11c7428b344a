// The module's one exported symbol: the entry record hosts look up by name.
#include "clap/nym3bandeq_clap.h"

extern "C" {

__attribute__((visibility("default"))) extern const clap::PluginEntry clap_entry;

const clap::PluginEntry clap_entry = {
    clap::InterfaceVersion,
    nym_clap::entry_init,
    nym_clap::entry_deinit,
    nym_clap::entry_get_factory,
};
}
