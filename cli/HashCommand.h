#pragma once

#include "cli/CliArguments.h"

namespace plovik {

// plovik-cli hash: the MD5 or SHA-1 digest of a file, printed as md5sum and sha1sum print it,
// with the progress on the terminal while it is computed.
class HashCommand {
public:
    static int run(const CliArguments& arguments);
};

} // namespace plovik
