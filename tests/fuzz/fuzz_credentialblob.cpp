// The "launcher-secure" blob: whatever it holds, opening it either gives an object or fails
// with one of the store's own errors. Half of the inputs are taken as the plaintext of a blob
// sealed with the right key, so that the decompression and the JSON reader behind the cipher
// are reached too.
#include "app/config/launcherconfig.h"
#include "app/credentials/credentialstore_p.h"
#include "tests/fuzz/fuzztarget.h"
#include "tests/support/credentialblob.h"

#include <cstring>
#include <stdexcept>

namespace {

constexpr quint64 kMachine = 0x0123456789ABull;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::silenceDebugOutput();
    LauncherConfig config;
    config.credentialPasswordPrefix = testsupport::credentialTestPrefix();
    config.credentialSalt = testsupport::credentialTestSalt();
    LauncherConfig::install(config);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    const QByteArray blob = (data[0] & 1) ? rest : testsupport::sealBlob(rest, kMachine);
    try {
        decryptCredentials(blob, kMachine);
    } catch (const std::runtime_error &error) {
        if (std::strcmp(error.what(), "decryption failed") != 0 &&
            std::strcmp(error.what(), "parsing post decryption failed") != 0)
            fuzz::fail("a failure with a text of its own");
    }
    return 0;
}
