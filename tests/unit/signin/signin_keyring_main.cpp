// Test binary of the secret store and of the sign-in operations that need no network. Its
// main starts a private Secret Service before any test touches libsecret.
#include <gtest/gtest.h>

#include "support/secret_service.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    velun::signin::testing::start_secret_service_session();
    const int rc = RUN_ALL_TESTS();
    velun::signin::testing::end_secret_service_session();
    return rc;
}
