// Test binary of the platform API client and the operations that reach the platform; run
// inside tests/e2e/harness.py. Started with "--mint-helper DIR TOKEN" it is one of several
// programs minting at once.
#include <gtest/gtest.h>

#include <string_view>

#include "ops/operations.h"
#include "support/secret_service.h"

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--mint-helper") {
        // The helper shares the test's Secret Service through the inherited bus address.
        auto result = velun::signin::mint_shared_record_blocking(argv[2], argv[3]);
        return result.has_value() && *result ? 0 : 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    velun::signin::testing::start_secret_service_session();
    const int rc = RUN_ALL_TESTS();
    velun::signin::testing::end_secret_service_session();
    return rc;
}
