// Which hosts' header versions a module accepts: refusing a 1.x host with a lower minor
// than ours would lock us out of real hosts (one reports 1.1.6).
#include "clap/interface/abi.h"

#include <gtest/gtest.h>

namespace {

using clap::Version;

TEST(ClapVersion, RefusesOnlyPreReleaseMajorZero) {
    const struct {
        Version version;
        bool compatible;
    } cases[] = {
        {{0, 0, 0}, false},
        {{0, 1, 0}, false},
        {{0, 26, 0}, false},
        {{0, 99, 99}, false},
        {{0, 0xFFFFFFFFu, 0xFFFFFFFFu}, false},
        {{1, 0, 0}, true},
        {{1, 1, 6}, true},
        {{1, 2, 0}, true},
        {{1, 2, 10}, true},
        {{1, 2, 11}, true},
        {{1, 9, 0}, true},
        {{2, 0, 0}, true},
        {{0xFFFFFFFFu, 0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.version.major << '.' << c.version.minor << '.' << c.version.revision);
        EXPECT_EQ(clap::isCompatibleVersion(c.version), c.compatible);
    }
}

}  // namespace
